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

// Runs the filter in place from a zero initial state.
void apply_biquad(const BiquadCoefficients& c, std::span<float> samples);

}  // namespace ostrel::audio
