// The sound libraries' own complaints go to the log at debug level, never to
// standard error.
#include "audio/sound_library_log.hpp"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <gtest/gtest.h>

#include "log_collector.hpp"
#include "logging/targets.hpp"

namespace ostrel::audio {
namespace {

using audio_test::LogCollector;
using audio_test::Record;

// The records a sound library sent, by its field "library".
std::vector<Record> from(const LogCollector& collector, const std::string& library) {
  std::vector<Record> out;
  for (const auto& r : collector.records()) {
    if (r.field("library") == library) out.push_back(r);
  }
  return out;
}

TEST(SoundLibraryMessages, GoToTheLogAtDebugLevelInsteadOfStandardError) {
  auto collector = std::make_shared<LogCollector>();
  logging::set_subscriber(collector);
  route_sound_library_messages();

  ::testing::internal::CaptureStderr();
  snd_pcm_t* pcm = nullptr;
  const int opened = snd_pcm_open(&pcm, "ostrel_no_such_device", SND_PCM_STREAM_CAPTURE, 0);
  jack_status_t status{};
  jack_client_t* client = jack_client_open("ostrel-test", JackNoStartServer, &status);
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (pcm) snd_pcm_close(pcm);
  if (client) jack_client_close(client);

  EXPECT_LT(opened, 0);
  EXPECT_EQ(err, "");
  auto alsa = from(*collector, "alsa");
  ASSERT_FALSE(alsa.empty());
  EXPECT_NE(alsa[0].message.find("ostrel_no_such_device"), std::string::npos) << alsa[0].message;
  if (!client) {
    EXPECT_FALSE(from(*collector, "jack").empty());  // no JACK server here
  }
  for (const auto& r : alsa) {
    EXPECT_EQ(r.level, logging::Level::Debug);
    EXPECT_EQ(r.target, logging::targets::kSoundLibrary);
  }
}

}  // namespace
}  // namespace ostrel::audio
