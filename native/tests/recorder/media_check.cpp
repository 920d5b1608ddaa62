/*
 * Runs ffprobe and ffmpeg through run() to inspect and make audio files: probe_stream reads the
 * first audio stream's codec, channels and rate, decode_mono turns a whole file into 16-bit mono
 * samples at 48 kHz, and tone_hz estimates a steady pitch from those samples. The tools' output is
 * used as it comes, so a failed run gives empty or zero facts rather than an error.
 */
#include "media_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "child_process.hpp"

namespace ostrel::test {

StreamFacts probe_stream(const std::filesystem::path& file) {
  auto r = run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                "stream=codec_name,channels,sample_rate", "-of", "default=noprint_wrappers=1", file.string()});
  StreamFacts facts;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_name") facts.codec = value;
    // std::stoi throws if ffprobe prints a value that is not a number.
    if (key == "channels") facts.channels = std::stoi(value);
    if (key == "sample_rate") facts.sample_rate = std::stoi(value);
  }
  return facts;
}

Decoded decode_mono(const std::filesystem::path& file) {
  auto r = run({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "s16le", "-ac", "1", "-ar", "48000", "-"});
  Decoded d;
  d.ok = r.ok();
  d.errors = r.err;
  // Bytes are copied as they are, so samples read right only on a little-endian host; a trailing
  // odd byte is dropped by the halving.
  d.samples.resize(r.out.size() / 2);
  std::memcpy(d.samples.data(), r.out.data(), d.samples.size() * 2);
  return d;
}

double tone_hz(const std::vector<std::int16_t>& samples, double from, double to) {
  // Per 100 ms block, skipping quiet ones: a player that falls behind on a
  // loaded machine leaves gaps that say nothing about the recorder.
  constexpr std::size_t kBlock = 4800;
  // Seconds become sample indexes at 48 kHz, with negative times clamped to 0: from 0.3 starts at
  // sample 14400.
  const auto begin = static_cast<std::size_t>(std::max(0.0, from) * 48000);
  const auto end = std::min(samples.size(), static_cast<std::size_t>(std::max(0.0, to) * 48000));
  std::vector<double> rates;
  // Only whole 4800-sample blocks count; a shorter tail before `end` is ignored.
  for (std::size_t at = begin; at + kBlock <= end; at += kBlock) {
    double energy = 0;
    int crossings = 0;
    for (std::size_t i = at; i < at + kBlock; ++i) {
      energy += static_cast<double>(samples[i]) * samples[i];
      if (i > at && (samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    // An RMS of 300 or less is treated as silence; a sine of f Hz crosses zero 2f times a second,
    // so 88 crossings in 0.1 s give 440 Hz.
    if (std::sqrt(energy / kBlock) > 300) rates.push_back(crossings / 2.0 / (kBlock / 48000.0));
  }
  // Fewer than five loud blocks, half a second of sound, is too little to judge.
  if (rates.size() < 5) return 0;
  // A partial sort puts the median in place; with an even count it is the upper middle value.
  std::nth_element(rates.begin(), rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2), rates.end());
  return rates[rates.size() / 2];
}

bool make_tone(const std::filesystem::path& file, int hz, double seconds, int channels) {
  return run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
              "sine=frequency=" + std::to_string(hz) + ":duration=" + std::to_string(seconds), "-ac",
              std::to_string(channels), file.string()})
      .ok();
}

}  // namespace ostrel::test
