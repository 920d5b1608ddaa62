// The real PortAudio path against ALSA's file plugin: a test HOME whose
// .asoundrc makes the default capture device read a raw file. No daemon.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "audio/audio_host.hpp"
#include "audio/input_buffer.hpp"
#include "audio/transcriber.hpp"

namespace ostrel::audio {
namespace {

namespace fs = std::filesystem;

TEST(PortAudioSmoke, TheDefaultAlsaDeviceCapturesFromAFilePlugin) {
  const fs::path home = fs::temp_directory_path() / ("ostrel-alsa-home-" + std::to_string(::getpid()));
  fs::create_directories(home);
  const fs::path raw = home / "input.raw";
  {
    std::ofstream out(raw, std::ios::binary);
    for (int i = 0; i < 16000 * 5; ++i) {  // 5 s of a 440 Hz tone, s16le 16 kHz mono
      const auto v = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 440.0 * i / 16000));
      out.write(reinterpret_cast<const char*>(&v), sizeof v);
    }
  }
  {
    std::ofstream rc(home / ".asoundrc");
    rc << "pcm.!default { type plug; slave { pcm \"filein\" format S16_LE rate 16000 channels 1 } }\n"
       << "pcm.filein { type file; slave.pcm \"null\"; file \"/dev/null\"; infile \"" << raw.string()
       << "\"; format \"raw\" }\n";
  }
  // Before the host's first use: ALSA reads its configuration then.
  ::setenv("HOME", home.c_str(), 1);

  auto host = default_audio_host();
  InputBuffer buffer;
  Transcriber t("m.bin", (home / "recorded.wav").string(), buffer);
  auto [tx, rx] = make_channel<ResponseEvent>(8);
  SharedEventSender handle(std::move(tx));

  auto stream = t.create_stream(*host, {"default", "m.bin"}, handle);
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_TRUE(t.wav_format().has_value());
  EXPECT_LE(t.wav_format()->channels, MAX_CAPTURE_CHANNELS);
  EXPECT_EQ(t.wav_format()->bits_per_sample, 32);

  ASSERT_TRUE(stream.value()->play().ok());
  for (int i = 0; i < 200 && buffer.size() < 16000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(stream.value()->pause().ok());
  const auto samples = buffer.copy_samples();
  ASSERT_GE(samples.size(), 16000u);
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 0.2f);  // the tone, not silence
  auto [status, event] = rx.try_recv();
  ASSERT_EQ(status, TryRecv::Received);
  EXPECT_EQ(event->event_type, EventType::Spectrum);

  stream.value().reset();
  fs::remove_all(home);
}

}  // namespace
}  // namespace ostrel::audio
