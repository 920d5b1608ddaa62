/*
 * Tests Transcriber against a file-backed input host that plays a short stereo tone. create_stream
 * records the device's WAV format even when it then refuses the device. Device names must match
 * exactly, and reported channel counts are capped. A capture file that cannot be written whole
 * fails a pass but leaves the buffer ready for a retry.
 */
#include "audio/transcriber.hpp"

#include <csignal>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "audio/file_input_host.hpp"
#include "capture_test_support.hpp"

namespace ostrel::audio {
namespace {

// Each test gets its own temp folder, named after the test and removed in TearDown.
struct TranscriberTest : ::testing::Test {
  void SetUp() override {
    dir = capture_test::fresh_temp_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Whatever a test sets, the host plays 0.1 s of two-channel tone at the options' sample rate.
  std::shared_ptr<AudioHost> host(FileDeviceOptions o) {
    o.samples = capture_test::stereo_tone(0.1, o.sample_rate);
    o.channels = 2;
    return make_file_input_host(std::move(o));
  }

  std::filesystem::path dir;
  InputBuffer buffer;
  SharedEventSender handle;
};

TEST_F(TranscriberTest, AnIntegerDeviceIsRefusedButItsFormatIsRecorded) {
  Transcriber t(OSTREL_CAPTURE_TEST_MODEL, (dir / "recorded.wav").string(), buffer);
  FileDeviceOptions o;
  // The device claims 16-bit integers: create_stream refuses it, but wav_format still records
  // 16-bit Int.
  o.reported_format = DeviceSampleFormat::I16;
  auto h = host(o);
  auto stream = t.create_stream(*h, {"default", "m.bin"}, handle);
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error(), "Unsupported sample format 'i16'");
  ASSERT_TRUE(t.wav_format().has_value());
  EXPECT_EQ(t.wav_format()->bits_per_sample, 16);
  EXPECT_EQ(t.wav_format()->sample_format, SampleFormat::Int);
}

TEST_F(TranscriberTest, DevicesAreFoundByExactNameAndAHugeChannelCountIsCapped) {
  Transcriber t(OSTREL_CAPTURE_TEST_MODEL, (dir / "recorded.wav").string(), buffer);
  FileDeviceOptions o;
  o.name = "USB Mic";
  o.sample_rate = 44100;
  o.reported_channels = 128;  // what ALSA devices claim
  auto h = host(o);
  // A lowercase name finds nothing, and no format is recorded for a device that was not found.
  auto wrong = t.create_stream(*h, {"usb mic", "m.bin"}, handle);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), "failed to find input device");
  EXPECT_FALSE(t.wav_format().has_value());

  auto stream = t.create_stream(*h, {"USB Mic", "m.bin"}, handle);
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_TRUE(t.wav_format().has_value());
  // The 128 reported channels are cut to MAX_CAPTURE_CHANNELS.
  EXPECT_EQ(t.wav_format()->channels, MAX_CAPTURE_CHANNELS);
  EXPECT_EQ(t.wav_format()->sample_rate, 44100u);
  EXPECT_EQ(t.wav_format()->bits_per_sample, 32);
  EXPECT_EQ(t.wav_format()->sample_format, SampleFormat::Float);
}

TEST_F(TranscriberTest, ACaptureFileThatCannotBeWrittenWholeFailsThePass) {
  auto model = Transcriber::load_whisper(OSTREL_CAPTURE_TEST_MODEL);
  ASSERT_TRUE(model.ok()) << model.error();
  auto state = model->create_state();
  ASSERT_TRUE(state.ok()) << state.error();
  Transcriber t(OSTREL_CAPTURE_TEST_MODEL, (dir / "recorded.wav").string(), buffer);
  auto h = host({});
  ASSERT_TRUE(t.create_stream(*h, {"default", "m.bin"}, handle).ok());
  // 3 s × 48000 × 2 channels = 288000 floats, about 1.15 MB at 4 bytes each.
  buffer.append(capture_test::stereo_tone(3.0, 48000));  // about 1.1 MB of samples

  // A disk that fills up part way: writes past 64 KiB fail instead of raising SIGXFSZ.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Only the soft limit changes; old restores both values afterwards.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto lines = t.transcribe(state.value());
  // Restored before any assertion, so a failing check cannot leave the small limit in place for
  // later tests.
  setrlimit(RLIMIT_FSIZE, &old);

  ASSERT_FALSE(lines.ok());
  EXPECT_NE(lines.error().find("failed to write capture WAV file"), std::string::npos) << lines.error();
  // A failed write does not drain the buffer.
  EXPECT_EQ(buffer.size(), 3u * 48000 * 2);  // nothing lost from the buffer

  // With the limit lifted the same state succeeds; the capture test model answers its fixed hello
  // line.
  auto retry = t.transcribe(state.value());
  ASSERT_TRUE(retry.ok()) << retry.error();
  EXPECT_EQ(retry.value(), std::vector<std::string>{"[0 - 100]:  hello"});
}

}  // namespace
}  // namespace ostrel::audio
