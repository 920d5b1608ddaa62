// The capture WAV file as the live transcription hands it to the decoder.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "audio/capture_wav.hpp"
#include "audio/decode.hpp"
#include "test_audio_files.hpp"

namespace ostrel::audio {
namespace {

// Header and interleaved samples as libsndfile reads them back from a written file.
struct ReadBack {
  SF_INFO info{};
  std::vector<float> samples;
};

ReadBack read_back(const std::filesystem::path& p) {
  ReadBack r;
  SNDFILE* f = sf_open(p.c_str(), SFM_READ, &r.info);
  // sf_strerror(nullptr) reports the last open failure; a failed open also returns early with no
  // samples.
  EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
  if (!f) return r;
  r.samples.resize(static_cast<std::size_t>(r.info.frames * r.info.channels));
  sf_readf_float(f, r.samples.data(), r.info.frames);
  sf_close(f);
  return r;
}

// 48 kHz stereo 32-bit float, the layout the first test finds again in the written header.
const WavFormat kStereoFloat48k{48000, 2, 32, SampleFormat::Float};

// The left channel carries a 1 kHz sine at 0.5 and the right a constant, so calls differ only in
// the right channel.
std::vector<float> left_tone_right_level(std::size_t frames, float right) {
  std::vector<float> s;
  for (std::size_t i = 0; i < frames; ++i) {
    s.push_back(0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * i / 48000)));
    s.push_back(right);
  }
  return s;
}

TEST(CaptureWav, StoresInterleavedFloatsAsGivenAndDecodesToTheLeftChannel) {
  testing::TempDir dir;
  const auto path = dir.path() / "recorded.wav";
  // A right level of 1.5 lies beyond full scale; the exact read-back shows float storage keeps it
  // unclipped.
  const auto samples = left_tone_right_level(48000, 1.5f);
  ASSERT_TRUE(write_capture_wav(path, samples, kStereoFloat48k).ok());

  const auto back = read_back(path);
  EXPECT_EQ(back.info.channels, 2);
  EXPECT_EQ(back.info.samplerate, 48000);
  EXPECT_EQ(back.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  EXPECT_EQ(back.samples, samples);

  // A 48 kHz capture gives one recognition sample per three frames; the
  // right channel does not matter.
  auto decoded = decode(testing::read_bytes(path), std::chrono::nanoseconds{0});
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  // 48000 frames at 48 kHz is one second, which becomes 16000 samples at the recognition rate.
  EXPECT_EQ(decoded->size(), 16000u);
  ASSERT_TRUE(write_capture_wav(path, left_tone_right_level(48000, -0.25f), kStereoFloat48k).ok());
  auto other_right = decode(testing::read_bytes(path), std::chrono::nanoseconds{0});
  ASSERT_TRUE(other_right.ok());
  // Equal output for right levels 1.5 and -0.25 shows the decoder ignores the second channel.
  EXPECT_EQ(*decoded, *other_right);
}

TEST(CaptureWav, RewritesTheFileAndAnEmptyBufferGivesAValidEmptyFile) {
  testing::TempDir dir;
  const auto path = dir.path() / "recorded.wav";
  ASSERT_TRUE(write_capture_wav(path, left_tone_right_level(48000, 0), kStereoFloat48k).ok());
  // Writing an empty buffer over a one-second file must replace it rather than append, so the
  // read-back has zero frames.
  ASSERT_TRUE(write_capture_wav(path, {}, kStereoFloat48k).ok());
  EXPECT_EQ(read_back(path).info.frames, 0);
  auto decoded = decode(testing::read_bytes(path), std::chrono::nanoseconds{0});
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_TRUE(decoded->empty());
}

TEST(CaptureWav, PartialTrailingFrameIsDropped) {
  testing::TempDir dir;
  const auto path = dir.path() / "recorded.wav";
  std::vector<float> samples = {0.1f, 0.2f, 0.3f};
  ASSERT_TRUE(write_capture_wav(path, samples, kStereoFloat48k).ok());
  // Three floats are one stereo frame and half of another; only the whole frame is kept.
  EXPECT_EQ(read_back(path).samples, (std::vector<float>{0.1f, 0.2f}));
}

TEST(CaptureWav, FailsWhenTheFileCannotBeCreatedOrTheFormatIsUnusable) {
  testing::TempDir dir;
  const std::vector<float> frame = {0.0f, 0.0f};
  auto missing_dir = write_capture_wav(dir.path() / "no" / "such" / "recorded.wav", frame, kStereoFloat48k);
  EXPECT_FALSE(missing_dir.ok());
  EXPECT_NE(missing_dir.error().find("failed to create capture WAV file"), std::string::npos) << missing_dir.error();

  // Zero channels and 12-bit integers are both refused, even with an empty buffer.
  EXPECT_FALSE(write_capture_wav(dir.path() / "a.wav", {}, WavFormat{48000, 0, 32, SampleFormat::Float}).ok());
  EXPECT_FALSE(write_capture_wav(dir.path() / "b.wav", {}, WavFormat{48000, 1, 12, SampleFormat::Int}).ok());
}

}  // namespace
}  // namespace ostrel::audio
