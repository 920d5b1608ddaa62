/*
 * Designs low-pass and high-pass second-order coefficients from a cutoff, a rate and a Q, and
 * filters a buffer in place with a fresh filter.
 */
#include "audio/biquad.hpp"

#include <cmath>
#include <numbers>

namespace ostrel::audio {
namespace {

struct Shape {
  float cos_w0, alpha;
};

Shape shape(float cutoff_hz, float sample_rate_hz, float q) {
  const float w0 = 2.0f * std::numbers::pi_v<float> * cutoff_hz / sample_rate_hz;
  return {std::cos(w0), std::sin(w0) / (2.0f * q)};
}

// Dividing by a0 here is what lets Biquad::process leave a0 out.
BiquadCoefficients normalise(float b0, float b1, float b2, float a0, float a1, float a2) {
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace

BiquadCoefficients low_pass(float cutoff_hz, float sample_rate_hz, float q) {
  const auto [c, alpha] = shape(cutoff_hz, sample_rate_hz, q);
  const float b1 = 1.0f - c;
  // At 4000 Hz, 16 kHz and Q 0.5, w0 is pi/2, so c is 0 and alpha is 1. That gives coefficients
  // 0.25, 0.5 and 0.25, with a1 and a2 both 0.
  return normalise(b1 / 2.0f, b1, b1 / 2.0f, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}

BiquadCoefficients high_pass(float cutoff_hz, float sample_rate_hz, float q) {
  const auto [c, alpha] = shape(cutoff_hz, sample_rate_hz, q);
  const float b0 = (1.0f + c) / 2.0f;
  return normalise(b0, -(1.0f + c), b0, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}

void apply_biquad(const BiquadCoefficients& k, std::span<float> samples) {
  Biquad filter(k);
  for (float& s : samples) s = filter.process(s);
}

}  // namespace ostrel::audio
