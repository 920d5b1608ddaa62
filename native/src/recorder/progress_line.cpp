/*
 * Formats one progress report from counts. The time is frames turned into centiseconds by integer
 * division. The size is rounded to the nearest kilobyte. The bitrate is bytes over the exact
 * seconds, and is 0.0 before any frame arrives.
 */
#include "recorder/progress_line.hpp"

#include <cstdio>

namespace ostrel::recorder {

std::string progress_line(std::uint64_t bytes, std::uint64_t frames, unsigned sample_rate) {
  // For example, 72000 frames at 48000 gives centis 150, seconds 1, and a time of 00:00:01.50.
  const std::uint64_t centis = frames * 100 / sample_rate;
  const std::uint64_t seconds = centis / 100;
  const double exact_seconds = static_cast<double>(frames) / sample_rate;
  const double kbits = exact_seconds > 0 ? static_cast<double>(bytes) * 8 / exact_seconds / 1000 : 0.0;
  char line[128];
  std::snprintf(line, sizeof line, "size=%llukB time=%02llu:%02llu:%02llu.%02llu bitrate=%.1fkbits/s",
                static_cast<unsigned long long>((bytes + 512) / 1024), static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60),
                static_cast<unsigned long long>(centis % 100), kbits);
  return line;
}

}  // namespace ostrel::recorder
