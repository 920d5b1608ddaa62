#pragma once
// Second-order band-limiting filters for recognition input, designed by the
// bilinear transform at the recognition rate (RBJ cookbook form, Q = 0.5).
#include <span>

namespace ostrel::audio {

struct BiquadCoefficients {
  float b0, b1, b2, a1, a2;  // already divided by a0
};

BiquadCoefficients low_pass(float cutoff_hz, float sample_rate_hz, float q = 0.5f);
BiquadCoefficients high_pass(float cutoff_hz, float sample_rate_hz, float q = 0.5f);

// One filter running sample by sample from a zero initial state.
class Biquad {
 public:
  explicit Biquad(const BiquadCoefficients& c) : k_(c) {}
  float process(float x) {
    const float y = k_.b0 * x + k_.b1 * x1_ + k_.b2 * x2_ - k_.a1 * y1_ - k_.a2 * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  BiquadCoefficients k_;
  float x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Runs the filter in place from a zero initial state.
void apply_biquad(const BiquadCoefficients& c, std::span<float> samples);

}  // namespace ostrel::audio
