#include "media_check.hpp"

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
  d.samples.resize(r.out.size() / 2);
  std::memcpy(d.samples.data(), r.out.data(), d.samples.size() * 2);
  return d;
}

double tone_hz(const std::vector<std::int16_t>& samples, double from, double to) {
  const auto begin = static_cast<std::size_t>(from * 48000);
  const auto end = std::min(samples.size(), static_cast<std::size_t>(to * 48000));
  if (end <= begin + 1) return 0;
  int crossings = 0;
  for (std::size_t i = begin + 1; i < end; ++i)
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  return crossings / 2.0 / (static_cast<double>(end - begin) / 48000);
}

bool make_tone(const std::filesystem::path& file, int hz, double seconds, int channels) {
  return run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
              "sine=frequency=" + std::to_string(hz) + ":duration=" + std::to_string(seconds), "-ac",
              std::to_string(channels), file.string()})
      .ok();
}

}  // namespace ostrel::test
