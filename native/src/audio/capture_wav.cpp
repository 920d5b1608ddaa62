/*
 * Writes interleaved float samples to a WAV file through libsndfile at the requested channel
 * count, rate and sample width. The format is checked first. Then the file is created, clipping is
 * turned on and only whole frames are written. The file is closed explicitly so that both a short
 * write and a failed close become errors.
 */
#include "audio/capture_wav.hpp"

#include <memory>
#include <optional>
#include <string>

#include <sndfile.h>

#include "logging/targets.hpp"
#include "logging/tracing.hpp"

namespace ostrel::audio {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

// Float data maps only to 32 or 64 bits, and integer data to 8, 16, 24 or 32. Any other width
// gives no subformat, and the format is refused. 8-bit WAV data is unsigned, hence PCM_U8.
std::optional<int> sndfile_subformat(const WavFormat& f) {
  if (f.sample_format == SampleFormat::Float) {
    if (f.bits_per_sample == 32) return SF_FORMAT_FLOAT;
    if (f.bits_per_sample == 64) return SF_FORMAT_DOUBLE;
    return std::nullopt;
  }
  switch (f.bits_per_sample) {
    case 8: return SF_FORMAT_PCM_U8;
    case 16: return SF_FORMAT_PCM_16;
    case 24: return SF_FORMAT_PCM_24;
    case 32: return SF_FORMAT_PCM_32;
    default: return std::nullopt;
  }
}

}  // namespace

Result<void> write_capture_wav(const std::filesystem::path& path, std::span<const float> samples,
                               const WavFormat& format) {
  const auto subformat = sndfile_subformat(format);
  // The rate has to fit the int samplerate field of SF_INFO.
  if (!subformat || format.channels == 0 || format.sample_rate == 0 ||
      format.sample_rate > static_cast<std::uint32_t>(INT32_MAX)) {
    return make_error("unsupported capture WAV format: " + std::to_string(format.channels) + " channels, " +
                      std::to_string(format.sample_rate) + " Hz, " + std::to_string(format.bits_per_sample) +
                      " bits");
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(format.sample_rate);
  info.channels = format.channels;
  info.format = SF_FORMAT_WAV | *subformat;
  std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file) {
    return make_error("failed to create capture WAV file " + path.string() + ": " + sf_strerror(nullptr));
  }
  // Integer files take floats in [-1, 1]; out-of-range values clip instead of wrapping.
  sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

  // With 7 samples over 2 channels, frames is 3 and the seventh sample is the dropped partial
  // frame.
  const auto frames = static_cast<sf_count_t>(samples.size() / format.channels);
  if (frames * format.channels != static_cast<sf_count_t>(samples.size())) {
    logging::warn(logging::targets::kWhisperAdapter, "capture buffer ends inside a frame; partial frame dropped",
                  {{"samples", std::to_string(samples.size())}, {"channels", std::to_string(format.channels)}});
  }
  // An empty or sub-frame buffer skips the write and leaves a header-only file.
  const sf_count_t written = frames > 0 ? sf_writef_float(file.get(), samples.data(), frames) : 0;
  // The file is released before closing so the deleter does not close it a second time, and so the
  // close result can be checked.
  const int rc = sf_close(file.release());
  if (written != frames) {
    // A truncated capture must not be transcribed as if it were whole.
    return make_error("failed to write capture WAV file " + path.string() + ": " + std::to_string(written) + " of " +
                      std::to_string(frames) + " frames written");
  }
  if (rc != 0) {
    return make_error("failed to finalise capture WAV file " + path.string() + ": " + sf_error_number(rc));
  }
  return {};
}

}  // namespace ostrel::audio
