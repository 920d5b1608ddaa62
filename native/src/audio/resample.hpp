#pragma once
// Rate conversion of the first channel by linear interpolation between
// neighbouring frames, on the 16-bit values. The other channels are dropped
// (they have no influence on recognition input).
#include <cstdint>
#include <span>
#include <vector>

namespace ostrel::audio {

std::vector<std::int16_t> resample_first_channel(std::span<const std::int16_t> interleaved,
                                                 std::uint16_t channels, std::uint32_t from_rate,
                                                 std::uint32_t to_rate);

}  // namespace ostrel::audio
