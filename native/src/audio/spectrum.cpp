/*
 * Computes a magnitude spectrum: the samples are weighted by a Hann window, transformed with
 * kissfft's real FFT, and each bin becomes a (frequency, magnitude) pair. SpectrumAnalyser keeps
 * one Plan (the window, the scratch buffers and the FFT configuration) and rebuilds it only when
 * the input length changes. get_spectrum makes a throwaway analyser, so it plans again on every
 * call.
 */
#include "audio/spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include <kissfft/kiss_fftr.h>

namespace ostrel::audio {
namespace {

struct FftrFree {
  void operator()(kiss_fftr_cfg cfg) const { kiss_fftr_free(cfg); }
};

// Rejects 0 and 1 as well; for 2048, 2048 & 2047 is 0.
bool power_of_two(std::size_t n) { return n >= 2 && (n & (n - 1)) == 0; }

}  // namespace

struct SpectrumAnalyser::Plan {
  explicit Plan(std::size_t size) : n(size), hann(size), weighted(size), bins(size / 2 + 1) {
    for (std::size_t i = 0; i < n; ++i) {
      // Divides by n rather than n - 1, so hann[0] is 0 and the peak of 1 falls at i = n / 2; for
      // n = 2 the window is {0, 1}.
      hann[i] = static_cast<float>(
          0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n))));
    }
    // kiss_fftr wants an even length; 2 is the only power of two it cannot plan.
    if (n > 2) cfg.reset(kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr));
  }
  std::size_t n;
  std::vector<float> hann;
  std::vector<kiss_fft_scalar> weighted;
  std::vector<kiss_fft_cpx> bins;
  std::unique_ptr<kiss_fftr_state, FftrFree> cfg;
};

SpectrumAnalyser::SpectrumAnalyser() = default;
SpectrumAnalyser::~SpectrumAnalyser() = default;

Result<Spectrum> SpectrumAnalyser::analyse(std::span<const float> samples) {
  Spectrum out;
  OSTREL_TRY(analyse_into(samples, out, samples.size() / 2 + 1));
  return out;
}

// Every error returns before out.clear(), so on failure `out` keeps its old contents.
Result<void> SpectrumAnalyser::analyse_into(std::span<const float> samples, Spectrum& out, std::size_t max_bins) {
  const std::size_t n = samples.size();
  if (!power_of_two(n)) return make_error("spectrum error: length " + std::to_string(n) + " is not a power of two");
  if (!plan_ || plan_->n != n) plan_ = std::make_unique<Plan>(n);
  Plan& p = *plan_;
  if (n > 2 && !p.cfg) return make_error("spectrum error: cannot plan the transform");
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(samples[i])) return make_error("spectrum error: non-finite sample");
    p.weighted[i] = samples[i] * p.hann[i];
  }
  // With the window {0, 1}, weighted[0] is 0, so the two bins are x1 and -x1 and both magnitudes
  // come out as |x1| / sqrt(2).
  if (n == 2) {
    p.bins[0] = {p.weighted[0] + p.weighted[1], 0};
    p.bins[1] = {p.weighted[0] - p.weighted[1], 0};
  } else {
    kiss_fftr(p.cfg.get(), p.weighted.data(), p.bins.data());
  }
  const float scale = 1.0f / std::sqrt(static_cast<float>(n));
  // A max_bins of 0 leaves `out` empty; anything above N / 2 + 1 is capped.
  const std::size_t bins = std::min(max_bins, p.bins.size());
  out.clear();
  out.reserve(bins);
  for (std::size_t k = 0; k < bins; ++k) {
    // For n = 2048, bin k lies at k * 48000 / 2048, about 23.4 Hz per bin, so the 50 bins sent
    // reach about 1148 Hz.
    const float hz = static_cast<float>(k) * SPECTRUM_SAMPLE_RATE / static_cast<float>(n);
    out.emplace_back(hz, std::hypot(p.bins[k].r, p.bins[k].i) * scale);
  }
  return {};
}

Result<Spectrum> get_spectrum(std::span<const float> samples) {
  SpectrumAnalyser analyser;
  return analyser.analyse(samples);
}

}  // namespace ostrel::audio
