// The sound libraries' own complaints go to the log at debug level, never to
// standard error.
#include "audio/sound_library_log.hpp"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <gtest/gtest.h>

#include <mutex>

#include "logging/targets.hpp"
#include "logging/tracing.hpp"

namespace ostrel::audio {
namespace {

struct Recorded {
  logging::Level level;
  std::string target, message;
  logging::Fields fields;
};

class Collector final : public logging::Subscriber {
 public:
  bool enabled(logging::Level, std::string_view) const override { return true; }
  void on_event(logging::Level level, std::string_view target, std::string_view message,
                const logging::Fields& fields) override {
    std::lock_guard lock(m_);
    records_.push_back({level, std::string(target), std::string(message), fields});
  }
  void on_span_open(logging::SpanData&) override {}
  void on_span_record(logging::SpanData&, const logging::Field&) override {}
  void on_span_close(logging::SpanData&) override {}
  std::vector<Recorded> from(const std::string& library) {
    std::lock_guard lock(m_);
    std::vector<Recorded> out;
    for (const auto& r : records_) {
      for (const auto& [k, v] : r.fields) {
        if (k == "library" && v == library) out.push_back(r);
      }
    }
    return out;
  }

 private:
  std::mutex m_;
  std::vector<Recorded> records_;
};

TEST(SoundLibraryMessages, GoToTheLogAtDebugLevelInsteadOfStandardError) {
  auto collector = std::make_shared<Collector>();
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
  auto alsa = collector->from("alsa");
  ASSERT_FALSE(alsa.empty());
  EXPECT_NE(alsa[0].message.find("ostrel_no_such_device"), std::string::npos) << alsa[0].message;
  if (!client) {
    EXPECT_FALSE(collector->from("jack").empty());  // no JACK server here
  }
  for (const auto& r : alsa) {
    EXPECT_EQ(r.level, logging::Level::Debug);
    EXPECT_EQ(r.target, logging::targets::kSoundLibrary);
  }
}

}  // namespace
}  // namespace ostrel::audio
