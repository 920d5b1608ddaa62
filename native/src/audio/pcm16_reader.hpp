#pragma once
// Decodes an audio file held in memory (WAV, FLAC, Ogg Vorbis, MP3) piece by
// piece into signed 16-bit samples of its first channel, at the stream's own
// rate. Recognition uses the first channel only, so the others are dropped
// as they are read.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ostrel::audio {

class FirstChannelReader {
 public:
  // Nothing when the bytes are no audio of the four kinds or their header is
  // unreadable. The bytes must outlive the reader.
  static std::optional<FirstChannelReader> open(std::span<const std::uint8_t> bytes);

  FirstChannelReader(FirstChannelReader&&) noexcept;
  FirstChannelReader& operator=(FirstChannelReader&&) noexcept;
  ~FirstChannelReader();

  std::uint16_t channels() const;
  std::uint32_t sample_rate() const;
  std::int64_t frames_hint() const;  // the header's count; an estimate for MP3

  // Replaces `out` with the next piece (one sample per frame); empty at the end.
  void read(std::vector<std::int16_t>& out);

 private:
  struct Impl;
  explicit FirstChannelReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel::audio
