/*
 * Tests get_spectrum on synthetic sine blocks. sine builds a block at a given frequency and
 * peak_bin finds the loudest bin. The cases check the N/2+1 bin count and a frequency axis fixed
 * at 48 kHz. They also check the Hann-window magnitude scaling, blocks as small as 2 samples, and
 * that empty, 1-sample, non-power-of-two and non-finite blocks are errors.
 */
#include "audio/spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::audio {
namespace {

// The rate defaults to 48 kHz, the rate get_spectrum's frequency axis assumes.
std::vector<float> sine(std::size_t n, double hz, double rate = 48000.0) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate));
  return s;
}

// Each element is a (frequency, magnitude) pair; this gives the index of the largest magnitude.
std::size_t peak_bin(const Spectrum& s) {
  return static_cast<std::size_t>(std::max_element(s.begin(), s.end(), [](auto a, auto b) { return a.second < b.second; }) -
                                  s.begin());
}

TEST(Spectrum, BinsSpanZeroToNyquistAtTheAssumedRate) {
  // 750 Hz is bin 32 of 2048 at 48 kHz; the same frequency scale whatever the device's rate.
  auto s = get_spectrum(sine(2048, 750.0));
  ASSERT_TRUE(s.ok()) << s.error();
  ASSERT_EQ(s->size(), 1025u);
  EXPECT_FLOAT_EQ(s->front().first, 0.0f);
  // Bin spacing is 48000 / 2048 = 23.4375 Hz.
  EXPECT_FLOAT_EQ((*s)[1].first, 23.4375f);
  EXPECT_FLOAT_EQ(s->back().first, 24000.0f);
  EXPECT_EQ(peak_bin(*s), 32u);
  // Hann-windowed unit sine: peak |X| = N/4, divided by sqrt(N).
  EXPECT_NEAR((*s)[32].second, 2048.0 / 4 / std::sqrt(2048.0), 0.05);
}

TEST(Spectrum, ShortPowersOfTwoWork) {
  auto s64 = get_spectrum(sine(64, 3000.0));
  ASSERT_TRUE(s64.ok());
  EXPECT_EQ(s64->size(), 33u);
  // At 48 kHz over 64 samples the spacing is 750 Hz, so 3000 Hz is bin 4.
  EXPECT_EQ(peak_bin(*s64), 4u);
  auto s2 = get_spectrum(std::vector<float>{1.0f, 1.0f});
  ASSERT_TRUE(s2.ok());
  EXPECT_EQ(s2->size(), 2u);  // the Hann weights of a 2-sample block are 0 and 1
  // With weights 0 and 1 a single sample of 1 remains, so both bins have magnitude 1, divided by
  // sqrt(2).
  EXPECT_NEAR((*s2)[0].second, 1.0 / std::sqrt(2.0), 1e-6);
  EXPECT_NEAR((*s2)[1].second, 1.0 / std::sqrt(2.0), 1e-6);
}

TEST(Spectrum, UnusableBlocksAreErrors) {
  const std::vector<std::vector<float>> cases = {
      {},
      {0.5f},
      std::vector<float>(441, 0.1f),
      std::vector<float>(1000, 0.1f),
      {0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f},
      {0.0f, std::numeric_limits<float>::infinity(), 0.0f, 0.0f},
  };
  for (const auto& c : cases) EXPECT_FALSE(get_spectrum(c).ok()) << c.size();
}

}  // namespace
}  // namespace ostrel::audio
