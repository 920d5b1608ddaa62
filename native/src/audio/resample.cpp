#include "audio/resample.hpp"

#include <numeric>

namespace ostrel::audio {

std::vector<std::int16_t> resample_first_channel(std::span<const std::int16_t> interleaved,
                                                 std::uint16_t channels, std::uint32_t from_rate,
                                                 std::uint32_t to_rate) {
  std::vector<std::int16_t> out;
  if (channels == 0 || from_rate == 0 || to_rate == 0) return out;
  const std::size_t frames = interleaved.size() / channels;
  auto at = [&](std::size_t frame) { return static_cast<std::int64_t>(interleaved[frame * channels]); };

  if (from_rate == to_rate) {
    out.reserve(frames);
    for (std::size_t f = 0; f < frames; ++f) out.push_back(interleaved[f * channels]);
    return out;
  }

  // Output sample n sits at input position n * down / up (in frames).
  const std::uint64_t g = std::gcd(from_rate, to_rate);
  const std::uint64_t up = to_rate / g;
  const std::uint64_t down = from_rate / g;
  const std::uint64_t count = (static_cast<std::uint64_t>(frames) * up + down - 1) / down;
  out.reserve(count);
  for (std::uint64_t n = 0; n < count; ++n) {
    const std::uint64_t pos = n * down;
    const auto i = static_cast<std::size_t>(pos / up);
    const auto frac = static_cast<std::int64_t>(pos % up);
    const std::int64_t a = at(i);
    const std::int64_t b = i + 1 < frames ? at(i + 1) : a;
    out.push_back(static_cast<std::int16_t>(a + (b - a) * frac / static_cast<std::int64_t>(up)));
  }
  return out;
}

}  // namespace ostrel::audio
