#pragma once
// Recognition input: any audio file's bytes (WAV, FLAC, Ogg Vorbis, MP3)
// become mono 32-bit floats at 16 kHz, band-limited, with a 16-bit round trip.
#include <chrono>
#include <cstdint>
#include <vector>

#include "base/result.hpp"

namespace ostrel::audio {

inline constexpr std::uint32_t RECOGNITION_SAMPLE_RATE = 16000;
inline constexpr float LOW_PASS_HZ = 3000.0f;
inline constexpr float HIGH_PASS_HZ = 200.0f;

// The one error every decoder failure collapses into.
inline constexpr const char* kDecoderFailed = "Failed to run the decoder.";

// Skips `skip` of audio first (counted in the stream's own rate; a skip past
// the end leaves an empty list, not an error). No shared state: any thread.
Result<std::vector<float>> decode(std::vector<std::uint8_t> bytes, std::chrono::nanoseconds skip);

}  // namespace ostrel::audio
