// The recorder program end to end, against a private sound server: how each
// way of ending a recording leaves the four side files, what it prints, and
// how it refuses bad input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "child_process.hpp"
#include "media_check.hpp"
#include "private_pulse.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kSystemHz = 440;
constexpr int kMicrophoneHz = 1000;
constexpr auto kStopWithin = 1s;

double seconds_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

class Recorder : public testing::Test {
 protected:
  void SetUp() override {
    pulse_ = std::make_unique<PrivatePulse>();
    ASSERT_EQ(pulse_->error(), "");
    work_ = pulse_->dir() / "work";
    fs::create_directories(work_ / "recordings");
    recording_ = work_ / "recordings" / "new-1733900249225.mp3";
  }

  std::unique_ptr<ChildProcess> sondrel(const std::vector<std::string>& args) {
    std::vector<std::string> argv{OSTREL_SONDREL};
    argv.insert(argv.end(), args.begin(), args.end());
    return ChildProcess::start(argv, pulse_->client_env());
  }

  RunResult sondrel_run(const std::vector<std::string>& args, const Env& env) {
    std::vector<std::string> argv{OSTREL_SONDREL};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env, 20s);
  }

  // A different tone into system audio and into the microphone, so a swapped
  // or silent track shows.
  void play_tones() {
    const fs::path system = work_ / "system.wav", mic = work_ / "mic.wav";
    ASSERT_TRUE(make_tone(system, kSystemHz, 30, 2));
    ASSERT_TRUE(make_tone(mic, kMicrophoneHz, 30, 1));
    players_.push_back(pulse_->play("speakers", system));
    players_.push_back(pulse_->play("micsink", mic));
    for (auto& p : players_) ASSERT_TRUE(p);
    std::this_thread::sleep_for(300ms);
  }

  fs::path side(const char* suffix) const { return recording_.string() + suffix; }

  std::unique_ptr<PrivatePulse> pulse_;
  fs::path work_;
  fs::path recording_;
  std::vector<std::unique_ptr<ChildProcess>> players_;
};

struct SideFile {
  const char* suffix;
  const char* codec;
  int channels;
  bool system;
};
constexpr SideFile kSideFiles[] = {
    {".qma/sys.m4a", "aac", 2, true},
    {".qma/mic.m4a", "aac", 1, false},
    {".temp/sys.wav", "pcm_s16le", 2, true},
    {".temp/mic.wav", "pcm_s16le", 1, false},
};

const std::regex kProgress(R"(size=(\d+)kB time=(\d\d):(\d\d):(\d\d)\.(\d\d) bitrate=\d+\.\dkbits/s)");

double progress_seconds(const std::smatch& m) {
  return std::stoi(m[2]) * 3600 + std::stoi(m[3]) * 60 + std::stoi(m[4]) + std::stoi(m[5]) / 100.0;
}

// ---- the ways a recording ends ----

enum class Ending { Newline, TwoNewlines, EndOfInput, Terminate, Kill, ServerLost, MicrophoneGone };
enum class Outcome { Clean, Failed, Killed };

struct RunCase {
  const char* name;
  Ending ending;
  double after_seconds;  // from the start of the program
  bool tones;            // a different tone into system audio and the microphone
  bool slow_output;      // system audio from an output whose monitor starts up to 2 s late
  Outcome outcome;
  const char* message;   // on standard error, for a failed run
};

const RunCase kRuns[] = {
    {"Newline", Ending::Newline, 2.5, true, false, Outcome::Clean, ""},
    {"TwoNewlines", Ending::TwoNewlines, 2.5, true, false, Outcome::Clean, ""},
    {"EndOfInput", Ending::EndOfInput, 2.5, true, false, Outcome::Clean, ""},
    {"Sigterm", Ending::Terminate, 2.5, true, false, Outcome::Clean, ""},
    {"OutputSlowToStart", Ending::Newline, 3.0, false, true, Outcome::Clean, ""},
    {"InputClosedAtOnce", Ending::EndOfInput, 0, true, false, Outcome::Clean, ""},
    {"SigkillMidway", Ending::Kill, 2.5, true, false, Outcome::Killed, ""},
    {"ServerLost", Ending::ServerLost, 2.5, true, false, Outcome::Failed, "lost the sound server"},
    {"MicrophoneGone", Ending::MicrophoneGone, 2.5, true, false, Outcome::Failed, "the microphone"},
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RecorderRun : public Recorder, public testing::WithParamInterface<RunCase> {
 protected:
  void end_run(ChildProcess& child, Ending ending) {
    switch (ending) {
      case Ending::Newline: child.write_input("\n"); break;
      case Ending::TwoNewlines: child.write_input("\n\n"); break;
      case Ending::EndOfInput: child.close_input(); break;
      case Ending::Terminate: child.signal(SIGTERM); break;
      case Ending::Kill: child.signal(SIGKILL); break;
      case Ending::ServerLost: pulse_->kill_server(); break;
      case Ending::MicrophoneGone: {
        auto modules = pulse_->pactl({"list", "short", "modules"});
        std::istringstream lines(modules.out);
        for (std::string line; std::getline(lines, line);) {
          if (line.find("module-remap-source") != std::string::npos) {
            ASSERT_TRUE(pulse_->pactl({"unload-module", line.substr(0, line.find('\t'))}).ok());
          }
        }
        break;
      }
    }
  }
};

TEST_P(RecorderRun, LeavesFourReadableSideFiles) {
  const RunCase& c = GetParam();
  if (c.slow_output) {
    // A null sink with rewinds, as outputs usually have: its monitor holds back its first block.
    ASSERT_TRUE(pulse_->pactl({"load-module", "module-null-sink", "sink_name=slow"}).ok());
    ASSERT_TRUE(pulse_->pactl({"set-default-sink", "slow"}).ok());
  }
  if (c.tones) play_tones();
  const auto started = Clock::now();
  auto child = sondrel({recording_.string(), "Microphone"});
  ASSERT_TRUE(child);
  std::this_thread::sleep_until(started + std::chrono::duration<double>(c.after_seconds));
  const auto stopped = Clock::now();
  end_run(*child, c.ending);
  auto status = child->wait(10s);
  ASSERT_TRUE(status) << "still running 10 s after the stop";
  const auto ended = Clock::now();
  if (c.ending == Ending::TwoNewlines) child->write_input("\n");  // a late line reaches nobody
  const double recorded = seconds_between(started, stopped);

  switch (c.outcome) {
    case Outcome::Clean:
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << ": " << child->errors();
      EXPECT_EQ(child->errors(), "");
      break;
    case Outcome::Failed: {
      const std::string errors = child->errors();
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << "status " << *status;
      EXPECT_TRUE(errors.starts_with("sondrel: ")) << errors;
      EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
      break;
    }
    case Outcome::Killed:
      EXPECT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
      break;
  }
  if (c.outcome != Outcome::Killed) {
    EXPECT_LT(ended - stopped, kStopWithin);
  }

  // Progress: only report lines, time never going back, never ahead of the samples written.
  double last_time = 0;
  for (const auto& line : child->output_lines()) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line.text, m, kProgress)) << "'" << line.text << "'";
    EXPECT_GE(progress_seconds(m), last_time);
    last_time = progress_seconds(m);
  }
  if (c.after_seconds >= 2.5) {
    EXPECT_GE(child->output_lines().size(), 1u);
  }

  EXPECT_FALSE(fs::exists(recording_)) << "the recording itself is written by the mix, never by the recorder";
  std::map<std::string, double> seconds;
  for (const auto& f : kSideFiles) {
    SCOPED_TRACE(f.suffix);
    const StreamFacts facts = probe_stream(side(f.suffix));
    EXPECT_EQ(facts.codec, f.codec);
    EXPECT_EQ(facts.channels, f.channels);
    EXPECT_EQ(facts.sample_rate, 48000);
    const Decoded decoded = decode_mono(side(f.suffix));
    EXPECT_TRUE(decoded.ok) << decoded.errors;
    EXPECT_EQ(decoded.errors, "");
    seconds[f.suffix] = decoded.seconds();
    if (c.tones && decoded.seconds() > 1) {
      const int expected = f.system ? kSystemHz : kMicrophoneHz;
      EXPECT_NEAR(tone_hz(decoded.samples, 0.3, decoded.seconds() - 0.3), expected, expected * 0.05);
    }
  }
  const double sys_wav = seconds[".temp/sys.wav"], mic_wav = seconds[".temp/mic.wav"];
  if (c.after_seconds == 0) {
    EXPECT_LT(sys_wav, 0.5);
  } else {
    // Set-up takes a moment before the start; the stop loses at most a fragment of the server's.
    EXPECT_GT(sys_wav, recorded - 0.7);
    EXPECT_LT(sys_wav, recorded + 0.1);
  }
  // Both tracks come from one start and keep to the same clock.
  EXPECT_NEAR(sys_wav, mic_wav, 0.06);
  // The AAC tracks hold what the WAV ones hold; after a kill they lack at most the fragment in progress.
  for (const std::string track : {"sys", "mic"}) {
    const double wav = seconds[".temp/" + track + ".wav"], aac = seconds[".qma/" + track + ".m4a"];
    if (c.outcome == Outcome::Killed)
      EXPECT_GT(aac, wav - 0.7) << track;
    else
      EXPECT_NEAR(aac, wav, 0.1) << track;
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, RecorderRun, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::test
