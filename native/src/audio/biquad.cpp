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

BiquadCoefficients normalise(float b0, float b1, float b2, float a0, float a1, float a2) {
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace

BiquadCoefficients low_pass(float cutoff_hz, float sample_rate_hz, float q) {
  const auto [c, alpha] = shape(cutoff_hz, sample_rate_hz, q);
  const float b1 = 1.0f - c;
  return normalise(b1 / 2.0f, b1, b1 / 2.0f, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}

BiquadCoefficients high_pass(float cutoff_hz, float sample_rate_hz, float q) {
  const auto [c, alpha] = shape(cutoff_hz, sample_rate_hz, q);
  const float b0 = (1.0f + c) / 2.0f;
  return normalise(b0, -(1.0f + c), b0, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}

void apply_biquad(const BiquadCoefficients& k, std::span<float> samples) {
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (float& s : samples) {
    const float x = s;
    const float y = k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    s = y;
  }
}

}  // namespace ostrel::audio
