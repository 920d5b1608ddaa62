// The recorder program end to end, against a private sound server: how each
// way of ending a recording leaves the four side files, what it prints, and
// how it refuses bad input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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
// What a recording may lack at its end against the wall clock: the fragment
// in flight at the stop.
constexpr double kStopLoss = 0.2;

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
    // Both players connected and playing before the recorder starts.
    const auto deadline = Clock::now() + 15s;
    while (playing_streams() < 2 && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(playing_streams(), 2) << "the tone players did not start";
  }

  int playing_streams() const {
    const RunResult listed = pulse_->pactl({"list", "sink-inputs"});
    int playing = 0;
    for (std::size_t at = 0; (at = listed.out.find("Corked: no", at)) != std::string::npos; ++at) ++playing;
    return playing;
  }

  // Waits for the recorder's first progress line, which it prints one second
  // after capture began, and answers that beginning. Set-up before it can take
  // a while on a busy machine, and is no part of the recording.
  static std::optional<Clock::time_point> recording_began(const ChildProcess& child) {
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
      const auto lines = child.output_lines();
      if (!lines.empty()) return lines.front().at - 1s;
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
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
  const auto spawned = Clock::now();
  auto child = sondrel({recording_.string(), "Microphone"});
  ASSERT_TRUE(child);
  Clock::time_point started = spawned;
  if (c.after_seconds > 0) {
    const auto began = recording_began(*child);
    ASSERT_TRUE(began) << "no progress line: " << child->errors();
    started = *began;
  }
  std::this_thread::sleep_until(started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.after_seconds)));
  const auto stopped = Clock::now();
  end_run(*child, c.ending);
  auto status = child->wait(10s);
  ASSERT_TRUE(status) << "still running 10 s after the stop";
  const auto ended = Clock::now();
  if (c.ending == Ending::TwoNewlines) child->write_input("\n");  // a late line reaches nobody
  const double recorded = seconds_between(started, stopped);
  const double running = seconds_between(spawned, stopped);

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
    // From the start of capture to the stop, less at most a fragment of the
    // server's; never more than the program ran.
    EXPECT_GT(sys_wav, recorded - kStopLoss) << "ran " << running << " s";
    EXPECT_LT(sys_wav, running + 0.1);
  }
  // Both tracks come from one start and keep to the same clock (a failure
  // ends one track a moment before the other).
  EXPECT_NEAR(sys_wav, mic_wav, c.outcome == Outcome::Clean ? 0.06 : 0.25);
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


// ---- what the application does with the recorder and its files ----

TEST_F(Recorder, ListsEachMicrophoneUnderANameOfItsOwnAndRecordsTheOneNamed) {
  auto listed = sondrel_run({"devices"}, pulse_->client_env());
  ASSERT_TRUE(listed.ok()) << listed.err;
  EXPECT_EQ(listed.out, "[{\"localizedName\":\"Microphone\"}]\n") << "one line, monitors left out";

  // A second microphone under the same name, hearing system audio.
  ASSERT_TRUE(pulse_->pactl({"load-module", "module-remap-source", "source_name=mic2", "master=speakers.monitor",
                             "source_properties=device.description=Microphone"})
                  .ok());
  listed = sondrel_run({"devices"}, pulse_->client_env());
  ASSERT_TRUE(listed.ok()) << listed.err;
  EXPECT_EQ(nlohmann::json::parse(listed.out),
            nlohmann::json::parse(R"j([{"localizedName":"Microphone"},{"localizedName":"Microphone (2)"}])j"));

  play_tones();
  auto child = sondrel({recording_.string(), "Microphone (2)"});
  ASSERT_TRUE(child);
  const auto began = recording_began(*child);
  ASSERT_TRUE(began) << child->errors();
  std::this_thread::sleep_until(*began + 1500ms);
  child->write_input("\n");
  ASSERT_TRUE(child->wait(10s));
  const Decoded mic = decode_mono(side(".temp/mic.wav"));
  ASSERT_GT(mic.seconds(), 1.0);
  EXPECT_NEAR(tone_hz(mic.samples, 0.3, mic.seconds() - 0.3), kSystemHz, kSystemHz * 0.05);
}

// The application converts the live WAV files for recognition while the
// recorder writes them, then mixes the AAC files into the MP3 after the stop:
// the same command lines here.
TEST_F(Recorder, SideFilesServeTheConversionWhileRecordingAndTheMixAfter) {
  play_tones();
  auto child = sondrel({recording_.string(), "Microphone"});
  ASSERT_TRUE(child);
  const auto began = recording_began(*child);
  ASSERT_TRUE(began) << child->errors();
  const Clock::time_point started = *began;
  std::this_thread::sleep_until(started + 2s);

  for (const auto& f : kSideFiles) {
    const Decoded live = decode_mono(side(f.suffix));
    EXPECT_TRUE(live.ok) << f.suffix << ": " << live.errors;
    EXPECT_GT(live.seconds(), 1.0) << f.suffix;
  }
  const fs::path converted = work_ / "16-bit-wav" / "new-1733900249225.mp3-tmp.wav";
  fs::create_directories(converted.parent_path());
  auto conversion = run({"ffmpeg", "-y", "-i", side(".temp/sys.wav"), "-i", side(".temp/mic.wav"), "-filter_complex",
                         "[0:a]pan=mono|c0=0.5*c0+0.5*c1[a1];[1:a]pan=mono|c0=c0[a2];[a1][a2]amix=inputs=2:weights=1 1[out]",
                         "-map", "[out]", "-c:a", "pcm_s16le", "-ar", "16000", "-ac", "1", converted.string()});
  ASSERT_TRUE(conversion.ok()) << conversion.err;
  const StreamFacts facts = probe_stream(converted);
  EXPECT_EQ(facts.channels, 1);
  EXPECT_EQ(facts.sample_rate, 16000);
  EXPECT_GT(decode_mono(converted).seconds(), 1.0);

  std::this_thread::sleep_until(started + 3s);
  const auto stopped = Clock::now();
  child->write_input("\n");
  ASSERT_TRUE(child->wait(10s));
  const double recorded = decode_mono(side(".temp/sys.wav")).seconds();
  EXPECT_GT(recorded, seconds_between(started, stopped) - kStopLoss);

  auto mix = run({"ffmpeg", "-y", "-i", side(".qma/sys.m4a"), "-i", side(".qma/mic.m4a"), "-filter_complex",
                  "[0:a]pan=stereo|c0=c0|c1=c1[sys];[1:a]pan=stereo|c0=c0|c1=c0[mic];[sys][mic]amix=inputs=2:duration=longest",
                  "-c:a", "libmp3lame", "-b:a", "192k", recording_.string()});
  ASSERT_TRUE(mix.ok()) << mix.err;
  auto duration = run({"ffprobe", "-i", recording_.string(), "-show_entries", "format=duration", "-of",
                       "default=noprint_wrappers=1:nokey=1"});
  ASSERT_TRUE(duration.ok()) << duration.err;
  EXPECT_NEAR(std::stod(duration.out), recorded, 0.3);
  EXPECT_EQ(probe_stream(recording_).channels, 2);
}

// ---- bad input: a clear line and a non-zero exit, nothing created ----

struct BadInput {
  const char* name;
  std::vector<std::string> args;  // {R}: a recording in a folder that exists; {MISSING}, {UNDER_FILE}: ones that cannot be
  bool server;
  int exit_code;
  const char* message;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

const BadInput kBadInputs[] = {
    {"NoArguments", {}, true, 2, "usage: sondrel"},
    {"OneArgument", {"{R}"}, true, 2, "usage: sondrel"},
    {"ThreeArguments", {"{R}", "Microphone", "Microphone"}, true, 2, "usage: sondrel"},
    {"EmptyDeviceName", {"{R}", ""}, true, 2, "usage: sondrel"},
    {"UnknownDevice", {"{R}", "Headset"}, true, 1, "sondrel: no input device named \"Headset\""},
    {"MonitorIsNoMicrophone", {"{R}", "Monitor of Speakers"}, true, 1, "sondrel: no input device named"},
    {"MissingFolder", {"{MISSING}", "Microphone"}, true, 1, "sondrel: cannot create"},
    {"FolderIsAFile", {"{UNDER_FILE}", "Microphone"}, true, 1, "sondrel: cannot create"},
    {"NoSoundServer", {"{R}", "Microphone"}, false, 1, "sondrel: cannot connect to the sound server"},
    {"DevicesWithoutSoundServer", {"devices"}, false, 1, "sondrel: cannot connect to the sound server"},
};

class RecorderBadInput : public Recorder, public testing::WithParamInterface<BadInput> {};

TEST_P(RecorderBadInput, OneClearLineAndANonZeroExit) {
  const BadInput& c = GetParam();
  std::ofstream(work_ / "a-file") << "x";
  const std::map<std::string, fs::path> paths{{"{R}", recording_},
                                              {"{MISSING}", work_ / "no" / "such" / "folder" / "new-1.mp3"},
                                              {"{UNDER_FILE}", work_ / "a-file" / "new-1.mp3"}};
  std::vector<std::string> args;
  fs::path target;
  for (const auto& a : c.args) {
    auto it = paths.find(a);
    if (it != paths.end()) target = it->second;
    args.push_back(it != paths.end() ? it->second.string() : a);
  }
  const Env env{{"PULSE_SERVER", c.server ? pulse_->server() : "unix:" + (work_ / "no-server").string()}};
  const RunResult r = sondrel_run(args, env);
  ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status;
  EXPECT_EQ(WEXITSTATUS(r.status), c.exit_code);
  EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.out, "");
  if (!target.empty()) {
    for (const char* folder : {".qma", ".temp"}) EXPECT_FALSE(fs::exists(target.string() + folder)) << folder;
  }
}

INSTANTIATE_TEST_SUITE_P(Refused, RecorderBadInput, testing::ValuesIn(kBadInputs),
                         [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });
}  // namespace
}  // namespace ostrel::test
