#pragma once
// Decodes a whole audio file held in memory (WAV, FLAC, Ogg Vorbis, MP3)
// into interleaved signed 16-bit samples at the stream's own rate.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrel::audio {

struct Pcm16 {
  std::vector<std::int16_t> samples;  // interleaved by channel
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
};

// Nothing when the bytes are no audio of the four kinds or their header is unreadable.
std::optional<Pcm16> read_pcm16(std::span<const std::uint8_t> bytes);

}  // namespace ostrel::audio
