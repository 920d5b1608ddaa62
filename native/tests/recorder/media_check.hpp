#pragma once
// What ffprobe and ffmpeg make of a recorded side file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::test {

struct StreamFacts {
  std::string codec;
  int channels = 0;
  int sample_rate = 0;
};

StreamFacts probe_stream(const std::filesystem::path& file);

struct Decoded {
  bool ok = false;
  std::string errors;            // what ffmpeg said on standard error
  std::vector<std::int16_t> samples;  // mono, 48 kHz
  double seconds() const { return static_cast<double>(samples.size()) / 48000.0; }
};

// Decodes the whole file as ffmpeg reads it.
Decoded decode_mono(const std::filesystem::path& file);

// The pitch of a steady tone between `from` and `to` seconds, from its zero
// crossings in the blocks that are not silent; 0 when too few are.
double tone_hz(const std::vector<std::int16_t>& samples, double from, double to);

// A sine of `hz` for `seconds`, written with ffmpeg.
bool make_tone(const std::filesystem::path& file, int hz, double seconds, int channels);

}  // namespace ostrel::test
