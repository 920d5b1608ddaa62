// Recognition input: every format, channel handling, skipping and failures.
#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "audio/biquad.hpp"
#include "audio/decode.hpp"
#include "test_audio_files.hpp"

namespace ostrel::audio {
namespace {

using testing::Encoding;
using testing::encode;
using testing::tone;
using namespace std::chrono_literals;

// Root mean square of v from index from onward, so the filters' start-up transient can be left
// out.
double rms(const std::vector<float>& v, std::size_t from = 0) {
  double sum = 0;
  for (std::size_t i = from; i < v.size(); ++i) sum += double(v[i]) * v[i];
  return std::sqrt(sum / double(v.size() - from));
}

// A failure is recorded with the decoder's message but an empty list still comes back, so the
// caller's own checks keep running.
std::vector<float> decode_ok(std::vector<std::uint8_t> bytes, std::chrono::nanoseconds skip = 0ns) {
  auto r = decode(std::move(bytes), skip);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.value() : std::vector<float>{};
}

// Right channel: loud noise that would show up if it leaked into the result.
testing::SampleFn left_tone_right_noise(int rate) {
  auto left = tone(1000, rate, 0.5f);
  return [left](std::size_t i, int c) {
    if (c == 0) return left(i, 0);
    // A multiplicative hash of the index gives repeatable pseudo-noise in [-1, 1) with no random
    // state, so two encodings of the same case match.
    std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u;
    return ((x >> 8) % 2000) / 1000.0f - 1.0f;
  };
}

struct FormatCase {
  const char* name;
  int format;
  int channels;
  int rate;
  bool lossless;
};

class DecodeFormats : public ::testing::TestWithParam<FormatCase> {};

// Two seconds of a 1 kHz tone at amplitude 0.5 in the left channel come out
// as 2 s of 16 kHz mono at the filter chain's 1 kHz gain (0.884).
TEST_P(DecodeFormats, DecodesToSixteenKilohertzMonoOfTheFirstChannel) {
  const auto& c = GetParam();
  const auto bytes = encode({c.format, c.channels, c.rate}, 2 * c.rate, left_tone_right_noise(c.rate));
  const auto out = decode_ok(bytes);

  // Lossy codecs may pad or trim a little at the ends.
  const double tolerance = c.lossless ? 1 : 0.06 * RECOGNITION_SAMPLE_RATE;
  EXPECT_NEAR(double(out.size()), 2.0 * RECOGNITION_SAMPLE_RATE, tolerance);
  ASSERT_GT(out.size(), 8000u);
  // A sine's RMS is its amplitude over root two, about 0.354 here; skipping the first 4000 samples
  // measures the filtered steady state against the expected 0.884 gain.
  EXPECT_NEAR(rms(out, 4000) / (0.5 / std::sqrt(2.0)), 0.884, 0.05);
  for (float v : out) {
    ASSERT_GE(v, -1.0f);
    ASSERT_LT(v, 1.0f);
    // Each value times 32768 must be a whole number, showing the output is 16-bit PCM scaled by
    // 1/32768 and kept in [-1, 1).
    ASSERT_EQ(v * 32768.0f, std::trunc(v * 32768.0f)) << "not on the 16-bit grid";
  }
  // Only lossless stereo cases can compare exactly, since a lossy codec may encode the left
  // channel differently once the right changes.
  if (c.lossless && c.channels == 2) {
    // The other channel has no influence at all.
    const auto silent_right = encode({c.format, 2, c.rate}, 2 * c.rate, [&](std::size_t i, int ch) {
      return ch == 0 ? left_tone_right_noise(c.rate)(i, 0) : 0.0f;
    });
    EXPECT_EQ(decode_ok(silent_right), out);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeFormats,
    ::testing::Values(FormatCase{"wav_pcm16_mono_16k", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16000, true},
                      FormatCase{"wav_float_stereo_48k", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, true},
                      FormatCase{"wav_pcm24_stereo_44k", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, true},
                      FormatCase{"flac_mono_22k", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050, true},
                      FormatCase{"flac_stereo_48k", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 48000, true},
                      FormatCase{"vorbis_mono_16k", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 16000, false},
                      FormatCase{"vorbis_stereo_44k", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, false},
                      FormatCase{"mp3_mono_16k", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 16000, false},
                      FormatCase{"mp3_stereo_44k", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Decode, SixteenKilohertzMonoPcmChangesOnlyByScaleFiltersAndRoundTrip) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> dist(-20000, 20000);
  std::vector<std::int16_t> pcm(16000);
  for (auto& v : pcm) v = static_cast<std::int16_t>(dist(rng));
  const auto bytes = encode({SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16000}, pcm.size(),
                            [&](std::size_t i, int) { return pcm[i] / 32767.0f; });  // libsndfile's own scale

  std::vector<float> expected(pcm.size());
  // The expectation repeats the decoder's steps in the same order: 16-bit values over 32768,
  // low-pass then high-pass at 16 kHz, then back onto the 16-bit grid, because the comparison is
  // exact float equality.
  for (std::size_t i = 0; i < pcm.size(); ++i) expected[i] = pcm[i] / 32768.0f;
  apply_biquad(low_pass(LOW_PASS_HZ, 16000), expected);
  apply_biquad(high_pass(HIGH_PASS_HZ, 16000), expected);
  // The cast truncates toward zero, so both 0.7 and -0.7 of a step become 0, and the clamp keeps
  // filter overshoot inside the 16-bit range.
  for (float& v : expected) v = static_cast<std::int16_t>(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)) / 32768.0f;

  EXPECT_EQ(decode_ok(bytes), expected);
}

TEST(Decode, SkipCountsInTheStreamsOwnRateAndPastTheEndGivesNothing) {
  const auto bytes = encode({SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000}, 3 * 48000, tone(440, 48000, 0.3f));
  // Skipping 1 s of a 3 s 48 kHz file leaves 2 s, which is 32000 samples at 16 kHz; skipping 2.5 s
  // leaves 0.5 s, which is 8000.
  EXPECT_EQ(decode_ok(bytes, 1s).size(), 2u * 16000);
  EXPECT_EQ(decode_ok(bytes, 2500ms).size(), 8000u);
  EXPECT_TRUE(decode_ok(bytes, 30s).empty());
  EXPECT_TRUE(decode_ok(bytes, std::chrono::nanoseconds::max()).empty());
}

TEST(Decode, FloatSamplesBeyondFullScaleAreClipped) {
  auto at = [](float level) {
    return encode({SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 16000}, 16000,
                  [=](std::size_t i, int) { return (i / 40) % 2 ? level : -level; });
  };
  // Equal output for 1.5 and 1.0 shows values beyond full scale are clipped on input, since
  // clipping only after the filters would leave the two outputs different.
  EXPECT_EQ(decode_ok(at(1.5f)), decode_ok(at(1.0f)));
}

TEST(Decode, SameBytesGiveIdenticalLists) {
  const auto bytes = encode({SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100}, 44100, tone(300, 44100, 0.4f));
  // Decoding the same MP3 twice compares exactly, so the result depends on nothing outside the
  // bytes.
  EXPECT_EQ(decode_ok(bytes), decode_ok(bytes));
}

TEST(Decode, HeaderWithoutSamplesIsAnEmptyListNotAnError) {
  const auto bytes = encode({SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000}, 0, tone(1, 1, 0));
  EXPECT_TRUE(decode_ok(bytes).empty());
}

TEST(Decode, HeaderClaimingAHugeLengthDecodesWhatIsThere) {
  auto flac = encode({SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 16000}, 16000, tone(440, 16000, 0.5f));
  // STREAMINFO's 36-bit total sample count sits in bytes 21 (low nibble) to 25.
  ASSERT_EQ(std::string(flac.begin(), flac.begin() + 4), "fLaC");
  // Setting the count's top nibble and its four lower bytes to all ones makes the header claim
  // 2^36 - 1 samples, while the stream holds only 16000.
  flac[21] |= 0x0F;
  for (int i = 22; i <= 25; ++i) flac[i] = 0xFF;
  auto r = decode(flac, 0ns);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->size(), 16000u);
}

TEST(Decode, BytesThatAreNoAudioFailWithTheDecodersText) {
  const auto wav = encode({SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16000}, 1000, tone(440, 16000, 0.5f));
  const std::string text = "this is a text file, not audio\n";
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},                                                // empty file
      {text.begin(), text.end()},                        // text
      {wav.begin(), wav.begin() + 20},                   // header cut short
      std::vector<std::uint8_t>(4096, 0xFF),             // noise
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto r = decode(cases[i], 0ns);
    ASSERT_FALSE(r.ok()) << "case " << i;
    // Every kind of bad input gives one fixed message, whatever libsndfile itself reported.
    EXPECT_EQ(r.error(), "Failed to run the decoder.") << "case " << i;
  }
}

}  // namespace
}  // namespace ostrel::audio
