// The band-limiting filters and the rate conversion, on generated tones.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "audio/biquad.hpp"
#include "audio/decode.hpp"
#include "audio/resample.hpp"
#include "test_audio_files.hpp"

namespace ostrel::audio {
namespace {

// Steady-state peak of a filtered 16 kHz tone (after the start-up transient).
double gain_at(const BiquadCoefficients& c, double hz) {
  std::vector<float> s(16000);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / 16000));
  apply_biquad(c, s);
  float peak = 0;
  for (std::size_t i = 8000; i < s.size(); ++i) peak = std::max(peak, std::abs(s[i]));
  return peak;
}

TEST(Biquad, HalfGainAtCutoffPassBandKeptStopBandRemoved) {
  const auto lp = low_pass(LOW_PASS_HZ, 16000);
  const auto hp = high_pass(HIGH_PASS_HZ, 16000);
  // With Q = 0.5 the response at the cut-off is exactly Q.
  EXPECT_NEAR(gain_at(lp, 3000), 0.5, 0.01);
  EXPECT_NEAR(gain_at(hp, 200), 0.5, 0.01);
  EXPECT_NEAR(gain_at(lp, 100), 1.0, 0.01);
  EXPECT_NEAR(gain_at(hp, 6000), 1.0, 0.01);
  EXPECT_LT(gain_at(lp, 7000), 0.03);
  EXPECT_LT(gain_at(hp, 20), 0.015);
}

TEST(Biquad, StartsFromZeroState) {
  std::vector<float> impulse(4, 0.0f);
  impulse[0] = 1.0f;
  const auto c = low_pass(LOW_PASS_HZ, 16000);
  apply_biquad(c, impulse);
  EXPECT_FLOAT_EQ(impulse[0], c.b0);
  EXPECT_FLOAT_EQ(impulse[1], c.b1 - c.a1 * c.b0);
}

TEST(Resample, DownsamplingPicksFramesAndInterpolatesBetweenThem) {
  std::vector<std::int16_t> ramp;  // 10 per frame
  for (int i = 0; i < 480; ++i) ramp.push_back(static_cast<std::int16_t>(i * 10));
  const auto third = resample_linear(ramp, 48000, 16000);
  ASSERT_EQ(third.size(), 160u);
  for (std::size_t n = 0; n < third.size(); ++n) EXPECT_EQ(third[n], std::int16_t(n * 30));

  const auto odd = resample_linear(ramp, 44100, 16000);
  ASSERT_EQ(odd.size(), (480u * 160 + 440) / 441);
  for (std::size_t n = 0; n < odd.size(); ++n) {
    // Exact position n * 441 / 160 frames, truncated; past the last frame
    // the last value holds.
    EXPECT_EQ(odd[n], std::int16_t(std::min<std::size_t>(n * 441 * 10 / 160, 4790))) << n;
  }
}

TEST(Resample, UpsamplingPutsMidpointsBetweenFramesAndHoldsTheLast) {
  const std::vector<std::int16_t> mono = {0, 100, -100, 7};
  EXPECT_EQ(resample_linear(mono, 8000, 16000), (std::vector<std::int16_t>{0, 50, 100, 0, -100, -47, 7, 7}));
  EXPECT_EQ(resample_linear(mono, 16000, 16000), mono);
  EXPECT_TRUE(resample_linear({}, 48000, 16000).empty());
}

// Counts upward zero crossings over the last second of a decoded tone.
int crossings(const std::vector<float>& v) {
  int n = 0;
  for (std::size_t i = v.size() - 16000; i + 1 < v.size(); ++i) n += v[i] < 0 && v[i + 1] >= 0;
  return n;
}

TEST(Resample, ToneKeepsItsPitchAcrossRates) {
  for (int rate : {8000, 22050, 44100, 48000, 96000}) {
    const auto bytes = testing::encode({SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, rate}, 2 * rate,
                                       testing::tone(440, rate, 0.5f));
    auto out = decode(bytes, std::chrono::nanoseconds{0});
    ASSERT_TRUE(out.ok());
    EXPECT_NEAR(double(out->size()), 32000.0, 1.0) << rate;
    EXPECT_NEAR(crossings(*out), 440, 2) << rate;
  }
}

}  // namespace
}  // namespace ostrel::audio
