/*
 * Drives transcriber_worker on its own thread through a command channel. A file-backed host plays
 * a generated stereo tone, and a log collector catches the errors. Play fills the process-wide
 * input buffer and sends spectrum events, and Transcribe writes the capture WAV and sends a final
 * transcription. TranscribeLoop repeats incremental passes until another command, Clear empties
 * the buffer, and dropping the command sender ends the worker. Results arrive asynchronously, so
 * tests wait through eventually and the event collector.
 */
#include "audio/transcriber_worker.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "audio/capture_wav.hpp"
#include "audio/file_input_host.hpp"
#include "audio/input_buffer.hpp"
#include "capture_test_support.hpp"

namespace ostrel::audio {
namespace {

using namespace std::chrono_literals;
using capture_test::EventCollector;
using capture_test::eventually;
using capture_test::LogCollector;
using capture_test::Record;

const std::string kModel = OSTREL_CAPTURE_TEST_MODEL;
// The capture test model's answer for any audio given to it.
const std::vector<std::string> kHello = {"[0 - 100]:  hello"};

struct WavContents {
  int channels = 0;
  int rate = 0;
  int format = 0;
  std::vector<float> samples;
};

// nullopt when libsndfile cannot open the file; samples come back as interleaved floats whatever
// the stored format.
std::optional<WavContents> read_wav(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return std::nullopt;
  WavContents w{info.channels, info.samplerate, info.format, std::vector<float>(info.frames * info.channels)};
  sf_readf_float(f, w.samples.data(), info.frames);
  sf_close(f);
  return w;
}

// Raw bytes, for byte-for-byte comparison of the capture file.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One worker on its own thread, driven command by command.
struct Worker : ::testing::Test {
  void SetUp() override {
    // Set before the worker starts, so its logs reach this case's collector.
    logging::set_subscriber(logs);
    input_buffer().clear();  // process-wide: left over when the cases share a process
    dir = capture_test::fresh_temp_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    capture = dir / "recorded.wav";
    auto [tx, rx] = make_channel<ResponseEvent>(1);
    handle = SharedEventSender(std::move(tx));
    events.emplace(std::move(rx));
    auto [ctx, crx] = make_unbounded_channel<StreamCommand>();
    commands_tx = std::move(ctx);
    commands->rx = std::move(crx);
  }

  // The worker gets copies of the event handle and the shared command receiver; the test keeps
  // commands_tx.
  void start(std::shared_ptr<AudioHost> host, std::string model = kModel) {
    worker = std::thread(transcriber_worker, std::move(model), capture.string(), handle, commands, std::move(host));
  }

  void send(StreamCommand c) { ASSERT_TRUE(commands_tx.send(c)); }

  // Dropping the sender first lets the worker see the channel close and return, so join does not
  // hang; the events are released only after that.
  void TearDown() override {
    commands_tx = Sender<StreamCommand>();
    if (worker.joinable()) worker.join();
    handle = SharedEventSender();
    events.reset();
    std::filesystem::remove_all(dir);
  }

  // The first error record whose message matches exactly.
  std::optional<Record> error_named(const std::string& message) {
    for (const auto& r : logs->errors()) {
      if (r.message == message) return r;
    }
    return std::nullopt;
  }

  // Keeps the generated samples in tone so tests can compare the buffer and the WAV with them.
  std::shared_ptr<AudioHost> tone_host(double seconds = 2.0, double pace = 0.0) {
    FileDeviceOptions o;
    o.pace = pace;
    o.samples = capture_test::stereo_tone(seconds, 48000);
    o.channels = 2;
    o.sample_rate = 48000;
    tone = o.samples;
    return make_file_input_host(std::move(o));
  }

  // True once the buffer holds exactly as many samples as the tone; eventually bounds the wait.
  bool captured_everything() {
    return eventually([&] { return input_buffer().size() == tone.size(); });
  }

  std::shared_ptr<LogCollector> logs = std::make_shared<LogCollector>();
  std::filesystem::path dir, capture;
  SharedEventSender handle;
  std::optional<EventCollector> events;
  Sender<StreamCommand> commands_tx;
  // Shared with the worker thread, which reads its commands through it.
  std::shared_ptr<LockedCommandReceiver> commands = std::make_shared<LockedCommandReceiver>();
  std::thread worker;
  std::vector<float> tone;
};

// Counts every event that is not a spectrum, so incremental and final transcriptions both count.
auto transcriptions_at_least(std::size_t n) {
  return [n](const std::vector<ResponseEvent>& es) {
    std::size_t k = 0;
    for (const auto& e : es) k += e.event_type != EventType::Spectrum;
    return k >= n;
  };
}

TEST_F(Worker, PlayCapturesEveryBlockSendsSpectraThenTranscribeRewritesTheFileAndReportsFinal) {
  start(tone_host());
  send(StreamCommand::Play);
  send(StreamCommand::Play);  // a second Play changes nothing: no second stream replays the device
  ASSERT_TRUE(captured_everything());
  send(StreamCommand::Pause);
  // The buffer holds the tone sample for sample.
  EXPECT_EQ(input_buffer().copy_samples(), tone);
  // The stream's callback found its chunk ready-made, and the keeper makes the next.
  EXPECT_EQ(input_buffer().fallback_allocations(), 0u);
  EXPECT_TRUE(eventually([] { return input_buffer().has_spare(); }));

  send(StreamCommand::Transcribe);
  ASSERT_TRUE(events->wait_for(transcriptions_at_least(1)));
  const auto all = events->events();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all.front().event_type, EventType::Spectrum);  // the first block already sends one
  EXPECT_EQ(all.back().event_type, EventType::FinalTranscription);
  EXPECT_EQ(all.back().transcription, kHello);
  // Transcription events carry no spectrum.
  EXPECT_FALSE(all.back().spectrum.has_value());

  auto wav = read_wav(capture);
  ASSERT_TRUE(wav.has_value());
  EXPECT_EQ(wav->channels, 2);
  EXPECT_EQ(wav->rate, 48000);
  // Stored as 32-bit float, the stream's sample format.
  EXPECT_EQ(wav->format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
  EXPECT_EQ(wav->samples, tone);
  EXPECT_EQ(input_buffer().size(), tone.size());  // the buffer keeps its samples until Clear
}

TEST_F(Worker, BeforeAnyStreamTheFileIsReadUnchangedAfterClearItIsRewrittenEmpty) {
  // A capture left by an earlier run: 2 s mono at 16 kHz.
  std::vector<float> earlier(32000, 0.1f);
  // 16 kHz mono, unlike the 48 kHz stereo device, so a rewrite would show.
  ASSERT_TRUE(write_capture_wav(capture, earlier, {16000, 1, 32, SampleFormat::Float}).ok());
  const std::string before = file_bytes(capture);

  start(tone_host(1.5));
  send(StreamCommand::Transcribe);
  ASSERT_TRUE(events->wait_for(transcriptions_at_least(1)));
  // With no stream yet the earlier file is transcribed and left byte for byte.
  EXPECT_EQ(file_bytes(capture), before);
  EXPECT_EQ(events->transcriptions().back().transcription, kHello);

  send(StreamCommand::CreateStream);
  send(StreamCommand::Play);
  ASSERT_TRUE(captured_everything());
  send(StreamCommand::Transcribe);
  ASSERT_TRUE(events->wait_for(transcriptions_at_least(2)));
  // After capture the file holds the captured tone.
  EXPECT_EQ(read_wav(capture)->samples, tone);

  send(StreamCommand::Clear);
  send(StreamCommand::Transcribe);
  // A failed pass shows up as an error log, not an event.
  ASSERT_TRUE(eventually([&] { return !logs->errors().empty(); }));
  EXPECT_EQ(input_buffer().size(), 0u);
  auto wav = read_wav(capture);
  ASSERT_TRUE(wav.has_value());
  EXPECT_EQ(wav->channels, 2);  // Clear keeps the recorded format
  EXPECT_TRUE(wav->samples.empty());
  ASSERT_EQ(logs->errors().size(), 1u);
  const auto failure = logs->errors().front().message;
  // rfind at 0 checks that the message starts with the prefix.
  EXPECT_EQ(failure.rfind("failed to run model: ", 0), 0u) << failure;
  EXPECT_NE(failure.find("Input sample buffer was empty."), std::string::npos) << failure;
  EXPECT_EQ(events->transcriptions().size(), 2u);  // no event for the failed pass
}

TEST_F(Worker, TranscribeWithNoFileAndNoStreamLogsTheReadFailureAndGoesOn) {
  start(tone_host());
  send(StreamCommand::Transcribe);
  send(StreamCommand::Clear);  // no stream: nothing to do
  send(StreamCommand::Play);
  ASSERT_TRUE(captured_everything());
  send(StreamCommand::Transcribe);
  ASSERT_TRUE(events->wait_for(transcriptions_at_least(1)));
  const auto errors = logs->errors();
  ASSERT_EQ(errors.size(), 1u);
  // Errors are logged under the noteloom target.
  EXPECT_EQ(errors[0].target, "noteloom");
  // With no capture file the first pass fails to read it; the pass after Play succeeds.
  EXPECT_EQ(errors[0].message.rfind("failed to load wav_file: ", 0), 0u) << errors[0].message;
  EXPECT_EQ(events->transcriptions().size(), 1u);
}

TEST_F(Worker, LoopModeSendsIncrementalPassesUntilAnotherCommand) {
  start(tone_host());
  send(StreamCommand::Play);
  ASSERT_TRUE(captured_everything());
  send(StreamCommand::TranscribeLoop);
  // At least three passes over the same captured audio.
  ASSERT_TRUE(events->wait_for(transcriptions_at_least(3)));
  send(StreamCommand::Pause);
  // Pause ends the loop; Transcribe then gives one final pass.
  send(StreamCommand::Transcribe);
  ASSERT_TRUE(events->wait_for([](const auto& es) {
    return std::any_of(es.begin(), es.end(), [](auto& e) { return e.event_type == EventType::FinalTranscription; });
  }));
  std::this_thread::sleep_for(600ms);  // three idle turns: a live loop would have sent more
  const auto ts = events->transcriptions();
  ASSERT_GE(ts.size(), 4u);
  EXPECT_EQ(ts.back().event_type, EventType::FinalTranscription);
  // Every event before the final one is incremental, with the same text.
  for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
    EXPECT_EQ(ts[i].event_type, EventType::IncrementalTranscription) << i;
    EXPECT_EQ(ts[i].transcription, kHello) << i;
  }
}

TEST_F(Worker, ALoopOverAnEmptyCaptureWaitsBetweenFailedPasses) {
  start(tone_host());
  send(StreamCommand::CreateStream);  // records the format; the buffer stays empty
  const auto looped = std::chrono::steady_clock::now();
  send(StreamCommand::TranscribeLoop);
  // Each failed pass over the empty buffer logs one error.
  ASSERT_TRUE(eventually([&] { return logs->errors().size() >= 2; }));
  send(StreamCommand::Pause);
  const double looping = std::chrono::duration<double>(std::chrono::steady_clock::now() - looped).count();
  // A pass under way when Pause came finishes: wait until the count holds still.
  auto failures = logs->errors().size();
  // Checks every 300 ms, for at most 30 s.
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(300ms);
    if (logs->errors().size() == failures) break;
    failures = logs->errors().size();
  }
  // A window in which nothing may happen: no condition to wait for.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(logs->errors().size(), failures);  // Pause ended loop mode
  // About one per 200 ms idle sleep, not a spin (plus the pass under way).
  EXPECT_LE(failures, static_cast<std::size_t>(looping / 0.2) + 2) << looping << " s of looping";
  // Failed passes send no event.
  EXPECT_TRUE(events->transcriptions().empty());
}

TEST_F(Worker, WithoutAMicrophonePlayLogsAndLaterCommandsAreStillServed) {
  start(make_null_input_host());
  send(StreamCommand::Play);
  send(StreamCommand::CreateStream);
  // With no device, each of the two commands logs one error.
  ASSERT_TRUE(eventually([&] { return logs->errors().size() == 2; }));
  auto failure = error_named("Could not create stream");
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->field("error"), "failed to find input device");
  EXPECT_EQ(logs->errors().size(), 2u);

  // A hand-written capture lets Transcribe succeed without any stream, showing the worker still
  // serves commands.
  std::vector<float> earlier(32000, 0.1f);
  ASSERT_TRUE(write_capture_wav(capture, earlier, {16000, 1, 32, SampleFormat::Float}).ok());
  send(StreamCommand::Transcribe);
  ASSERT_TRUE(events->wait_for(transcriptions_at_least(1)));
}

TEST_F(Worker, AMissingModelEndsTheWorkerAtOnce) {
  start(tone_host(), (dir / "no-model.bin").string());
  worker.join();  // returns although the command channel is still open
  auto failure = error_named("failed to load model");
  ASSERT_TRUE(failure.has_value());
  // The error field carries the reason the model failed to load.
  EXPECT_FALSE(failure->field("error").empty());
  EXPECT_TRUE(events->events().empty());
}

TEST_F(Worker, DisconnectingTheCommandsEndsTheWorkerAndItsStream) {
  // 30 s of tone, so capture is still running when the channel closes.
  start(tone_host(30.0, 1.0));
  send(StreamCommand::Play);
  ASSERT_TRUE(eventually([] { return input_buffer().size() > 0; }));
  // Dropping the only sender disconnects the channel.
  commands_tx = Sender<StreamCommand>();
  worker.join();
  EXPECT_TRUE(error_named("Disconnected! breaking").has_value());
  const auto size = input_buffer().size();
  // If the stream had outlived the worker, the buffer would keep growing here.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(input_buffer().size(), size);  // the stream was dropped with the worker
}

}  // namespace
}  // namespace ostrel::audio
