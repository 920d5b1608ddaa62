// The `transcribe` command end to end: dispatcher, transcribe pool, model
// loading, decoding and the real whisper.cpp decoder, with generated models.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include "audio/model_location.hpp"
#include "audio/whisper_runs.hpp"
#include "core/commands.hpp"
#include "core/executor.hpp"
#include "platform/real_path.hpp"
#include "test_audio_files.hpp"

namespace ostrel::audio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kModels = OSTREL_TEST_MODEL_DIR;
const fs::path kJfk = OSTREL_JFK_WAV;
// fellow.bin answers this one line for any audio the tests give it: jfk.wav, a later window of the
// repeated clip, or two seconds of silence.
const std::string kJfkLine = "[0 - 1050]:  And so my fellow Americans";

// The page may read below the given folders only.
class FakeApp final : public AppHandle {
 public:
  // dir is what resource_dir reports; nullopt makes transcribe fail to resolve its resource.
  FakeApp(std::optional<fs::path> dir, std::vector<fs::path> readable)
      : dir_(std::move(dir)), readable_(std::move(readable)) {}
  // Emitted events are dropped.
  Result<void> emit(const std::string&, const json&) override { return {}; }
  std::optional<fs::path> resource_dir() const override { return dir_; }
  // Any error from resolving the path is returned as is. Otherwise the resolved path is allowed
  // only inside one of the resolved readable folders. A refusal names the path as given, not its
  // target, so a link and its target read the same.
  Result<fs::path> page_readable(const std::string& path) const override {
    auto real = OSTREL_TRY(platform::resolve_real_path(path));
    for (const auto& dir : readable_) {
      // The readable folders are resolved on each call too, so folders reached through links still
      // match.
      if (platform::is_within(real, platform::resolve_real_path(dir).value())) return real;
    }
    return make_error("path not allowed by the file-system scope: " + path);
  }

 private:
  std::optional<fs::path> dir_;
  std::vector<fs::path> readable_;
};

// Each test gets fresh resource, user-data, scratch and elsewhere folders, a two-thread transcribe
// pool, and a registry whose only real handler is transcribe.
class Transcribe : public ::testing::Test {
 protected:
  void SetUp() override {
    // A model the user fetched must not stand in for the one a test installs.
    if (const char* data = std::getenv("XDG_DATA_HOME")) saved_data_home_ = data;
    ::setenv("XDG_DATA_HOME", user_data_.path().c_str(), 1);
    install_whisper_log_bridge();
    // The page may read the resource folder, scratch_ and jfk.wav's folder, but not elsewhere_,
    // which the refusal cases use.
    app_ = std::make_shared<FakeApp>(resources_.path(),
                                     std::vector<fs::path>{resources_.path(), scratch_.path(), kJfk.parent_path()});
    ctx_.app = app_;
    ctx_.transcribe_pool = &pool_;
    // Start from unbuilt handlers and plug in only transcribe; the registry is made last, from the
    // finished ctx_.
    ctx_.handlers = unbuilt_handlers();
    ctx_.handlers.transcribe = transcribe;
    registry_ = make_command_registry(ctx_);
  }

  // Restores XDG_DATA_HOME as it was, unsetting it if SetUp found none.
  void TearDown() override {
    if (saved_data_home_) ::setenv("XDG_DATA_HOME", saved_data_home_->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }

  // The path transcribe tries first: kModelResource under the resource folder.
  fs::path model_path() const { return resources_.path() / kModelResource; }
  // The user's model folder under the test's XDG_DATA_HOME, where locate_model falls back to.
  fs::path user_model_path() const { return user_data_.path() / "com.palewick.ostrel/models/ggml-base.en.bin"; }

  // overwrite_existing lets one test swap models between calls.
  void install_model(const fs::path& from) {
    fs::create_directories(model_path().parent_path());
    fs::copy_file(from, model_path(), fs::copy_options::overwrite_existing);
  }

  // Starts a call through the dispatcher; the answer arrives from the pool.
  std::future<Result<json>> call(const json& args) {
    // Shared so the completion callback, run later from the pool, keeps the promise alive after
    // call returns.
    auto promise = std::make_shared<std::promise<Result<json>>>();
    auto answer = promise->get_future();
    // EXPECT, not ASSERT, because ASSERT only works in functions returning void.
    EXPECT_TRUE(dispatch_command(registry_, "transcribe", args,
                                 [promise](Result<json> r) { promise->set_value(std::move(r)); }));
    return answer;
  }

  // Blocks until the pool answers.
  Result<json> call_now(const json& args) { return call(args).get(); }

  // start is json so cases can pass integers, fractions or huge values as the page might.
  static json args(const fs::path& wav, json start = 0.0, std::string prompt = "Ostrel, standup, roadmap.") {
    return json{{"wavPath", wav.string()}, {"prompt", prompt}, {"start", start}};
  }

  // jfk.wav repeated to `seconds` (16 kHz mono 16-bit).
  fs::path long_jfk(int seconds) {
    SF_INFO in_info{};
    SNDFILE* in = sf_open(kJfk.c_str(), SFM_READ, &in_info);
    // Read as 16-bit shorts so the copies are sample-exact.
    std::vector<short> jfk(static_cast<std::size_t>(in_info.frames));
    sf_readf_short(in, jfk.data(), in_info.frames);
    sf_close(in);
    const auto path = scratch_.path() / ("jfk_" + std::to_string(seconds) + "s.wav");
    // SF_INFO in field order: frames, samplerate, channels, format, sections, seekable.
    SF_INFO out_info{0, 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &out_info);
    // Whole copies of the clip back to back, the last one cut so the file has exactly seconds *
    // 16000 frames. For 44 s and the 11 s clip that is four whole copies.
    for (std::size_t n = 0; n < std::size_t(seconds) * 16000; n += jfk.size()) {
      sf_writef_short(out, jfk.data(), static_cast<sf_count_t>(std::min(jfk.size(), seconds * 16000 - n)));
    }
    sf_close(out);
    return path;
  }

  testing::TempDir resources_;
  testing::TempDir user_data_;
  std::optional<std::string> saved_data_home_;
  testing::TempDir scratch_;
  testing::TempDir elsewhere_;
  std::shared_ptr<FakeApp> app_;
  // Members are destroyed in reverse order, so the pool goes before the folders above.
  Executor pool_{"transcribe", 2};
  CommandServices ctx_;
  CommandRegistry registry_;
};

TEST_F(Transcribe, JfkGivesTheModelsLineAsACustomResponse) {
  install_model(kModels / "fellow.bin");
  auto r = call_now(args(kJfk));
  ASSERT_TRUE(r.ok()) << r.error();
  // The whole answer is the custom_response dump with a single line.
  EXPECT_EQ(r->dump(), R"({"message":"Done","transcriptions":[")" + kJfkLine + R"("]})");
}

TEST_F(Transcribe, StartOffsetsCountFromTheSkipAndIntegersAreAccepted) {
  install_model(kModels / "fellow.bin");
  const auto wav = long_jfk(44);  // two 30 s windows
  struct Case {
    json start;
    std::vector<std::string> lines;
  } cases[] = {
      {0, {kJfkLine, "[3000 - 4050]:  And so my fellow Americans"}},
      {30, {kJfkLine}},
      {30.5, {kJfkLine}},
  };
  // Times are in hundredths of a second, so the second window starts at 3000, 30 s in. With start
  // 30 or 30.5 the skipped audio is not counted, so the 14 s left are one window whose line starts
  // at 0 again.
  for (const auto& c : cases) {
    auto r = call_now(args(wav, c.start));
    ASSERT_TRUE(r.ok()) << c.start << ": " << r.error();
    EXPECT_EQ((*r)["transcriptions"], json(c.lines)) << c.start;
  }
}

TEST_F(Transcribe, ErrorTextsOfTheFileRun) {
  install_model(kModels / "fellow.bin");
  const auto text = scratch_.path() / "notes.txt";
  testing::write_bytes(text, {'h', 'e', 'l', 'l', 'o', '\n'});
  const auto half_second = scratch_.path() / "short.wav";
  // 8000 frames at 16 kHz is half a second, under the one-second rule; that answers No result.
  testing::write_bytes(half_second, testing::encode({SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16000}, 8000,
                                                    testing::tone(440, 16000, 0.5f)));
  const auto no_samples = scratch_.path() / "empty.wav";
  // Zero frames make a valid WAV with no samples; the tone function is never called.
  testing::write_bytes(no_samples, testing::encode({SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000}, 0, testing::tone(1, 1, 0)));
  // Nothing writes into the FIFO: reading it would wait for ever.
  const auto fifo = scratch_.path() / "fifo.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Files the page may not read: the answer is the same whether they exist.
  const auto secret = elsewhere_.path() / "private.wav";
  fs::copy_file(kJfk, secret);
  // A link inside an allowed folder that points out of it.
  fs::create_symlink(secret, scratch_.path() / "link.wav");
  // Refusals share the failed to load mp3 prefix of any other unreadable path.
  const std::string refused = "failed to load mp3: path not allowed by the file-system scope: ";

  struct Case {
    const char* name;
    json args;
    std::string error;
  } cases[] = {
      {"missing file", args(scratch_.path() / "gone.wav"), "failed to load mp3: No such file or directory"},
      {"directory", args(scratch_.path()), "failed to load mp3: Is a directory"},
      {"not audio", args(text), "failed to decode: Failed to run the decoder."},
      {"under one second", args(half_second), "No result"},
      {"no samples", args(no_samples), "failed to run model: Input sample buffer was empty."},
      {"start at the end", args(kJfk, 11.0), "failed to run model: Input sample buffer was empty."},
      {"start far beyond", args(kJfk, 1e30), "failed to run model: Input sample buffer was empty."},
      // The system would read the path only up to the NUL: the file before it is not taken instead.
      {"path cut by a NUL", args(kJfk.string() + std::string("\0.txt", 5)),
       "failed to load mp3: the path contains a NUL byte"},
      {"a FIFO", args(fifo), "failed to load mp3: not a regular file"},
      {"a file elsewhere", args(secret), refused + secret.string()},
      {"a missing file elsewhere", args(elsewhere_.path() / "gone.wav"), refused + (elsewhere_.path() / "gone.wav").string()},
      {"a link to a file elsewhere", args(scratch_.path() / "link.wav"), refused + (scratch_.path() / "link.wav").string()},
      {"dot-dot out of the folder", args(scratch_.path() / ".." / elsewhere_.path().filename() / "private.wav"),
       refused + (scratch_.path() / ".." / elsewhere_.path().filename() / "private.wav").string()},
      {"a device", args("/dev/zero"), refused + "/dev/zero"},
  };
  for (const auto& c : cases) {
    auto r = call_now(c.args);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }

  // Only the invalid start phrase is checked, not the full text.
  auto negative = call_now(args(kJfk, -1.0));
  ASSERT_FALSE(negative.ok());
  EXPECT_NE(negative.error().find("invalid start"), std::string::npos) << negative.error();
}

// The prompt comes from the page: its line breaks cannot forge output lines.
TEST_F(Transcribe, ThePromptLineEscapesControlCharacters) {
  ::testing::internal::CaptureStdout();
  // The file is missing, so the call fails, yet the prompt line still reaches standard output.
  auto r = call_now(args(scratch_.path() / "gone.wav", 0.0, "standup\nResolved path to: /forged\r\x1b[31m"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(r.ok());
  // Line feed, carriage return and ESC appear as backslash escapes on the one Prompt line.
  EXPECT_NE(out.find("\nPrompt: standup\\nResolved path to: /forged\\r\\x1b[31m\n"), std::string::npos) << out;
  // No raw line break precedes the forged text.
  EXPECT_EQ(out.find("\nResolved path to"), std::string::npos) << out;
}

TEST_F(Transcribe, BadOrMissingModelsAnswerFailedToOpenModelAndLaterCallsTryAgain) {
  EXPECT_EQ(call_now(args(kJfk)).error(), "failed to open model");  // none installed

  const auto good = testing::read_bytes(kModels / "fellow.bin");
  fs::create_directories(model_path().parent_path());
  // Cut after the vocabulary (the library would take it for an empty test
  // model and throw later), inside a tensor, and one byte short.
  for (std::size_t size : {std::size_t(90000), good.size() / 2, good.size() - 1}) {
    testing::write_bytes(model_path(), {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)});
    EXPECT_EQ(call_now(args(kJfk)).error(), "failed to open model") << size;
  }
  install_model(kModels / "all_f32.bin");  // would abort in the CPU encoder
  EXPECT_EQ(call_now(args(kJfk)).error(), "failed to open model");
  // A file type the library cannot map makes it abort: the whole header, the
  // filters and the tensors are sound otherwise.
  for (std::int32_t ftype : {64, 4, 1064, 24}) {
    auto hostile = good;
    // Overwrites the 32-bit word at byte 44 (4 + 10 * 4), the header's file type; every other byte
    // is the good model's.
    std::memcpy(hostile.data() + 4 + 10 * 4, &ftype, sizeof ftype);
    testing::write_bytes(model_path(), hostile);
    EXPECT_EQ(call_now(args(kJfk)).error(), "failed to open model") << ftype;
  }
  testing::write_bytes(model_path(), {'n', 'o', 'p', 'e'});
  EXPECT_EQ(call_now(args(kJfk)).error(), "failed to open model");

  // A sound model loads after all these failures, so a failed open does not stick.
  install_model(kModels / "fellow.bin");
  auto r = call_now(args(kJfk));
  ASSERT_TRUE(r.ok()) << r.error();
}

// The resource directory's copy comes first, even a damaged one; the user's
// model folder is looked in only when the resource directory has none.
TEST_F(Transcribe, TheUsersModelFolderIsTheFallbackForTheResourceDirectory) {
  EXPECT_EQ(locate_model(model_path()), model_path());  // neither: the resource path is named
  fs::create_directories(user_model_path().parent_path());
  fs::copy_file(kModels / "fellow.bin", user_model_path());
  // With only the user's copy present, locate_model returns it.
  EXPECT_EQ(locate_model(model_path()), user_model_path());
  auto r = call_now(args(kJfk));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["transcriptions"], json({kJfkLine}));

  fs::create_directories(model_path());  // a folder where the model goes is reported, not passed over
  EXPECT_EQ(call_now(args(kJfk)).error(), "failed to open model");
  // Removes the now empty folder.
  fs::remove(model_path());
  // The user's good copy is still in place here.
  testing::write_bytes(model_path(), {'n', 'o', 'p', 'e'});
  EXPECT_EQ(call_now(args(kJfk)).error(), "failed to open model");
}

TEST_F(Transcribe, SegmentCutInsideACharacterStillGivesValidJson) {
  install_model(kModels / "cut_utf8.bin");
  auto r = call_now(args(kJfk));
  ASSERT_TRUE(r.ok()) << r.error();
  // The cut character's bytes become U+FFFD, EF BF BD in UTF-8.
  EXPECT_EQ((*r)["transcriptions"], json({"[0 - 200]:  caf\xEF\xBF\xBD"}));
  // nlohmann's dump throws on invalid UTF-8 by default, so this checks the text was repaired.
  EXPECT_NO_THROW((void)r->dump());
}

TEST_F(Transcribe, NoResourceDirectory) {
  FakeApp no_dir(std::nullopt, {});
  // Called directly, not through the dispatcher, with a valid wav; only the missing resource
  // folder fails it.
  auto r = transcribe(no_dir, kJfk.string(), "", 0.0f);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "failed to resolve resource");
}

TEST_F(Transcribe, CallsBeyondThePoolWaitAndAllGetTheirAnswer) {
  install_model(kModels / "fellow.bin");
  std::vector<std::future<Result<json>>> answers;
  // Five calls on a two-thread pool: the extra three queue, and each future still gets the line.
  for (int i = 0; i < 5; ++i) answers.push_back(call(args(kJfk, 0, "prompt " + std::to_string(i))));
  for (auto& a : answers) {
    auto r = a.get();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["transcriptions"], json({kJfkLine}));
  }
}

TEST(LiveRun, ReusesOneStateAndKeepsTheOneSecondRule) {
  // No fixture here: the model is loaded directly and one state serves every run.
  auto model = SpeechModel::load(fs::path(OSTREL_TEST_MODEL_DIR) / "fellow.bin");
  ASSERT_TRUE(model.ok()) << model.error();
  auto state = model->create_state();
  ASSERT_TRUE(state.ok()) << state.error();

  // 32000 samples is two seconds at 16 kHz.
  std::vector<float> two_seconds(32000, 0.0f);
  for (int run = 0; run < 2; ++run) {
    auto lines = transcribe_audio(*state, two_seconds);
    ASSERT_TRUE(lines.ok()) << lines.error();
    EXPECT_EQ(*lines, std::vector<std::string>{"[0 - 1050]:  And so my fellow Americans"});
  }
  // One sample short of a second gives an empty list, not an error.
  auto short_input = transcribe_audio(*state, std::vector<float>(15999, 0.0f));
  ASSERT_TRUE(short_input.ok());
  EXPECT_TRUE(short_input->empty());
  // The library would hand back the previous run's text here.
  auto empty = transcribe_audio(*state, {});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "failed to run model: Input sample buffer was empty.");
}

}  // namespace
}  // namespace ostrel::audio
