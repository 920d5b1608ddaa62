#pragma once
// The capture's sample format, recorded when the microphone stream is built.
#include <cstdint>

namespace ostrel::audio {

enum class SampleFormat : std::uint8_t { Float, Int };

struct WavFormat {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits_per_sample = 0;
  SampleFormat sample_format = SampleFormat::Float;
};

}  // namespace ostrel::audio
