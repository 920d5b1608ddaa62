/*
 * Wraps a libsndfile handle that writes 16-bit PCM WAV with automatic header updates, and counts
 * the file's size itself. create opens the file and writes the header at once, write appends
 * interleaved frames, and close releases the handle and reports sf_close's status. The Closer
 * deleter closes a file that is destroyed without close.
 */
#include "recorder/wav_file.hpp"

namespace ostrel::recorder {

namespace {
// bytes_ starts at the header size, so bytes() is 44 plus 2 bytes per sample per channel written.
constexpr std::uint64_t kHeaderBytes = 44;  // RIFF + fmt + data chunk heads for 16-bit PCM, 1 or 2 channels
}

WavFile::WavFile(std::unique_ptr<SNDFILE, Closer> file, std::string path, int channels)
    : file_(std::move(file)), path_(std::move(path)), channels_(channels), bytes_(kHeaderBytes) {}

Result<WavFile> WavFile::create(const std::string& path, int channels, int sample_rate) {
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  std::unique_ptr<SNDFILE, Closer> file(sf_open(path.c_str(), SFM_WRITE, &info));
  // With a null handle, sf_strerror reports the error of the failed open.
  if (!file) return make_error("cannot create " + path + ": " + sf_strerror(nullptr));
  sf_command(file.get(), SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // The header goes out now: the file reads as an empty recording from the start.
  sf_command(file.get(), SFC_UPDATE_HEADER_NOW, nullptr, 0);
  return WavFile(std::move(file), path, channels);
}

Result<void> WavFile::write(const float* samples, std::size_t frames) {
  if (!file_) return make_error("cannot write " + path_ + ": the file is closed");
  const sf_count_t done = sf_writef_float(file_.get(), samples, static_cast<sf_count_t>(frames));
  // Counts only the frames actually written, even on a short write: 480 stereo frames add 480 * 2
  // * 2 = 1920 bytes.
  bytes_ += static_cast<std::uint64_t>(done) * 2 * static_cast<std::uint64_t>(channels_);
  if (done != static_cast<sf_count_t>(frames)) return make_error("cannot write " + path_ + ": " + sf_strerror(file_.get()));
  return {};
}

Result<void> WavFile::close() {
  if (!file_) return {};
  // The handle is released before closing so the Closer does not close it again. file_ is then
  // null, so later writes fail and a second close returns success.
  const int status = sf_close(file_.release());
  if (status != 0) return make_error("cannot finish " + path_ + ": " + sf_error_number(status));
  return {};
}

}  // namespace ostrel::recorder
