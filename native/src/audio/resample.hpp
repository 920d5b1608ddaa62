#pragma once
// Rate conversion by linear interpolation between neighbouring frames, on
// the 16-bit values (integer arithmetic, truncating). Output sample n sits at
// input frame n * from / to; past the last frame the last value holds.
#include <cstdint>
#include <span>
#include <vector>

namespace ostrel::audio {

// Streaming form: feed the input in pieces, then finish.
class LinearResampler {
 public:
  LinearResampler(std::uint32_t from_rate, std::uint32_t to_rate);
  // Appends every output sample whose two neighbours have arrived.
  void push(std::span<const std::int16_t> in, std::vector<std::int16_t>& out);
  // Appends the rest, holding the last input value at the end.
  void finish(std::vector<std::int16_t>& out);

 private:
  void emit(std::vector<std::int16_t>& out, bool at_end);
  std::int64_t up_ = 1, down_ = 1;
  std::size_t whole_step_ = 1;
  std::int64_t frac_step_ = 0;
  std::vector<std::int16_t> pending_;  // input from frame `base_` on
  std::size_t base_ = 0;
  std::size_t pos_ = 0;                // whole input frame of the next output
  std::int64_t frac_ = 0;              // and its fraction, in 1/up_
};

std::vector<std::int16_t> resample_linear(std::span<const std::int16_t> mono, std::uint32_t from_rate,
                                          std::uint32_t to_rate);

}  // namespace ostrel::audio
