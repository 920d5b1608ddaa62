#include "audio/spectrum.hpp"

#include <cmath>
#include <memory>
#include <numbers>

#include <kissfft/kiss_fftr.h>

namespace ostrel::audio {
namespace {

struct FftrFree {
  void operator()(kiss_fftr_cfg cfg) const { kiss_fftr_free(cfg); }
};

bool power_of_two(std::size_t n) { return n >= 2 && (n & (n - 1)) == 0; }

}  // namespace

Result<Spectrum> get_spectrum(std::span<const float> samples) {
  const std::size_t n = samples.size();
  if (!power_of_two(n)) return make_error("spectrum error: length " + std::to_string(n) + " is not a power of two");
  std::vector<kiss_fft_scalar> weighted(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(samples[i])) return make_error("spectrum error: non-finite sample");
    const double w = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
    weighted[i] = static_cast<kiss_fft_scalar>(samples[i] * w);
  }
  // kiss_fftr wants an even length; 2 is the only power of two it cannot plan.
  std::vector<kiss_fft_cpx> bins(n / 2 + 1);
  if (n == 2) {
    bins[0] = {weighted[0] + weighted[1], 0};
    bins[1] = {weighted[0] - weighted[1], 0};
  } else {
    std::unique_ptr<kiss_fftr_state, FftrFree> cfg(kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr));
    if (!cfg) return make_error("spectrum error: cannot plan the transform");
    kiss_fftr(cfg.get(), weighted.data(), bins.data());
  }
  const float scale = 1.0f / std::sqrt(static_cast<float>(n));
  Spectrum out;
  out.reserve(bins.size());
  for (std::size_t k = 0; k < bins.size(); ++k) {
    const float hz = static_cast<float>(k) * SPECTRUM_SAMPLE_RATE / static_cast<float>(n);
    out.emplace_back(hz, std::hypot(bins[k].r, bins[k].i) * scale);
  }
  return out;
}

}  // namespace ostrel::audio
