#pragma once
// The coarse spectrum that live capture sends while it records.
#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace ostrel::audio {

inline constexpr int SPECTRUM_EVERY_N_CALLBACKS = 8;
inline constexpr std::size_t SPECTRUM_WINDOW_SAMPLES = 2048;
inline constexpr std::size_t SPECTRUM_BINS_SENT = 50;
inline constexpr float SPECTRUM_SAMPLE_RATE = 48000.0f;  // assumed whatever the device's rate

using Spectrum = std::vector<std::pair<float, float>>;  // (Hz, magnitude), lowest first

// Hann window, real FFT at 48 kHz (N / 2 + 1 bins), magnitudes divided by
// sqrt(N). N must be a power of two of at least 2, all values finite.
Result<Spectrum> get_spectrum(std::span<const float> samples);

// The same, keeping the transform's plan and window between calls of one
// size, so the input callback does not rebuild them every eighth block.
class SpectrumAnalyser {
 public:
  SpectrumAnalyser();
  ~SpectrumAnalyser();
  SpectrumAnalyser(const SpectrumAnalyser&) = delete;
  SpectrumAnalyser& operator=(const SpectrumAnalyser&) = delete;

  Result<Spectrum> analyse(std::span<const float> samples);
  // The same into `out`, keeping only the lowest `max_bins` bins; `out`
  // keeps its storage, so a caller that reuses it allocates nothing once
  // the transform of that size is planned.
  Result<void> analyse_into(std::span<const float> samples, Spectrum& out, std::size_t max_bins);

 private:
  struct Plan;
  std::unique_ptr<Plan> plan_;
};

}  // namespace ostrel::audio
