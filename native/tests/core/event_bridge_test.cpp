/*
 * Tests the bridge between the page and the stream worker: js2rs turns page text into
 * StreamCommand sends on a lock-guarded channel, rs2js turns each ResponseEvent into one named
 * page event, and async_process_model and emit_loop carry events from the worker through a second
 * channel to the app on their own threads. RecordingApp keeps what reaches the page, and Records
 * keeps the log records that rs2js writes. The event-type tests depend on the field that the event
 * type names, and the bridge tests depend on when each channel closes.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "core/event_bridge.hpp"
#include "logging/tracing.hpp"

using namespace ostrel;
using nlohmann::json;

namespace {

// Guards `emitted` with a mutex because emit_loop calls emit from its own thread. When `fail` is
// set, every emit returns an error and records nothing. The two file hooks give no directory and
// refuse every path.
struct RecordingApp : AppHandle {
  std::mutex m;
  std::vector<std::pair<std::string, json>> emitted;
  bool fail = false;
  Result<void> emit(const std::string& event, const json& payload) override {
    std::lock_guard lock(m);
    if (fail) return make_error("view gone");
    emitted.emplace_back(event, payload);
    return {};
  }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  Result<std::filesystem::path> page_readable(const std::string&) const override {
    return make_error("no files here");
  }
};

// Puts the sender into the LockedSender field that js2rs sends through; the caller's copy of `tx`
// keeps the channel open.
AsyncProcInputTx state_with(Sender<StreamCommand> tx) {
  AsyncProcInputTx s;
  s.command_tx = LockedSender<StreamCommand>(std::move(tx));
  return s;
}

}  // namespace

// Matching is exact and case-sensitive, so "play", padded names and the empty string queue nothing
// but still succeed. A repeated name is queued again each time.
TEST(Js2rs, QueuesEachNamedCommandAndNothingForOtherText) {
  auto [tx, rx] = make_unbounded_channel<StreamCommand>();
  auto state = state_with(tx);
  for (const char* m : {"CreateStream", "Play", "Pause", "Clear", "Transcribe", "Transcribe", "TranscribeLoop",
                        "play", " Play", "Play ", ""}) {
    EXPECT_TRUE(js2rs(m, state).ok()) << m;
  }
  std::vector<StreamCommand> got;
  // `state` still holds a sender, so the channel never reports closed here; the loop ends on the
  // first non-Received result once the queue is empty.
  while (true) {
    auto [s, v] = rx.try_recv();
    if (s != TryRecv::Received) break;
    got.push_back(*v);
  }
  EXPECT_EQ(got, (std::vector<StreamCommand>{StreamCommand::CreateStream, StreamCommand::Play, StreamCommand::Pause,
                                             StreamCommand::Clear, StreamCommand::Transcribe,
                                             StreamCommand::Transcribe, StreamCommand::TranscribeLoop}));
}

TEST(Js2rs, AnswersEachCommandsFailureTextWhenTheWorkerIsGone) {
  auto [tx, rx] = make_unbounded_channel<StreamCommand>();
  auto state = state_with(tx);
  // Overwriting `rx` with a default Receiver drops the only receiver, so every send that follows
  // fails as disconnected.
  rx = Receiver<StreamCommand>();
  const std::pair<const char*, const char*> cases[] = {
      {"CreateStream", "Could not create stream"},   {"Play", "Could not play stream"},
      {"Pause", "Could not pause stream"},           {"Clear", "Could not clear transcriber data"},
      {"Transcribe", "Could not transcribe stream"}, {"TranscribeLoop", "Could not send transcribe loop"},
  };
  for (const auto& [message, failure] : cases) {
    auto r = js2rs(message, state);
    ASSERT_FALSE(r.ok()) << message;
    EXPECT_EQ(r.error(), failure);
  }
  // Unknown text sends nothing, so it succeeds even with the worker gone.
  EXPECT_TRUE(js2rs("Unknown", state).ok());
  // The lock is not left held by a failing caller: a send that does not wait
  // for it finds the receiver gone, not the lock taken.
  EXPECT_EQ(state.command_tx.try_send(StreamCommand::Play), TrySend::Disconnected);
}

TEST(Rs2js, EmitsTheFieldItsTypeNames) {
  RecordingApp app;
  using Pairs = std::vector<std::pair<float, float>>;
  // Both fields are set, yet the final transcript event carries only the transcription; the pairs
  // are ignored for this type.
  rs2js({std::vector<std::string>{"[0 - 100]: a"}, Pairs{{1.f, 2.f}}, EventType::FinalTranscription}, app);
  rs2js({std::nullopt, std::nullopt, EventType::IncrementalTranscription}, app);
  // An absent field becomes JSON null, and an empty one becomes an empty array. Each pair becomes
  // a two-element array, as the fourth event shows.
  rs2js({std::nullopt, Pairs{}, EventType::Spectrum}, app);
  rs2js({std::nullopt, Pairs{{43.f, 0.5f}}, EventType::Spectrum}, app);
  ASSERT_EQ(app.emitted.size(), 4u);
  EXPECT_EQ(app.emitted[0], (std::pair<std::string, json>{"finalTranscript", json::array({"[0 - 100]: a"})}));
  EXPECT_EQ(app.emitted[1], (std::pair<std::string, json>{"incrementalTranscript", nullptr}));
  EXPECT_EQ(app.emitted[2], (std::pair<std::string, json>{"spectrum", json::array()}));
  EXPECT_EQ(app.emitted[3].second, json::parse("[[43.0, 0.5]]"));
}

// The emit error is not passed back to the caller; the call returns normally and nothing is
// recorded.
TEST(Rs2js, AFailedBroadcastIsDroppedAndTheLoopGoesOn) {
  RecordingApp app;
  app.fail = true;
  rs2js({std::vector<std::string>{}, std::nullopt, EventType::FinalTranscription}, app);
  EXPECT_TRUE(app.emitted.empty());
}

TEST(EventBridge, CarriesEveryEventInOrderAndEndsWhenTheInputCloses) {
  // A capacity of one on both channels makes the 50 sends wait on the forwarder and the emitter,
  // so order is checked across real handoffs and not a filled queue.
  auto [in_tx, in_rx] = make_channel<ResponseEvent>(1);
  auto [out_tx, out_rx] = make_channel<ResponseEvent>(1);
  auto app = std::make_shared<RecordingApp>();
  // Preset to an error, so a forwarder that never assigns fails the ok check below.
  Result<void> forwarded = make_error("not run");
  std::thread forwarder([&, in = std::move(in_rx), out = std::move(out_tx)]() mutable {
    forwarded = async_process_model(in, out);
  });
  std::thread emitter([&, events = std::move(out_rx)]() mutable { emit_loop(app, events); });
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(in_tx.send({std::vector<std::string>{std::to_string(i)}, std::nullopt,
                            EventType::IncrementalTranscription}));
  }
  // Dropping the only input sender closes the input. The forwarder then returns, and its output
  // sender is destroyed with its lambda, which ends emit_loop, so both joins return.
  in_tx = Sender<ResponseEvent>();
  forwarder.join();
  emitter.join();
  EXPECT_TRUE(forwarded.ok());
  ASSERT_EQ(app->emitted.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(app->emitted[i].second, json::array({std::to_string(i)}));
}

TEST(EventBridge, ForwarderEndsWithAnErrorWhenItsOutputIsClosed) {
  auto [in_tx, in_rx] = make_channel<ResponseEvent>(1);
  auto [out_tx, out_rx] = make_channel<ResponseEvent>(1);
  // The input sender stays alive, so the error can only come from the closed output and not from
  // the input ending.
  out_rx = Receiver<ResponseEvent>();
  ASSERT_TRUE(in_tx.send({}));
  EXPECT_FALSE(async_process_model(in_rx, out_tx).ok());
}

namespace {
// Accepts every level and target and keeps each event's message and fields under a mutex; span
// callbacks are ignored.
struct Records final : logging::Subscriber {
  std::mutex m;
  std::vector<std::pair<std::string, logging::Fields>> seen;
  bool enabled(logging::Level, std::string_view) const override { return true; }
  void on_event(logging::Level, std::string_view, std::string_view message, const logging::Fields& fields) override {
    std::lock_guard lock(m);
    seen.emplace_back(std::string(message), fields);
  }
  void on_span_open(logging::SpanData&) override {}
  void on_span_record(logging::SpanData&, const logging::Field&) override {}
  void on_span_close(logging::SpanData&) override {}
};
}  // namespace

// The log stream may be exported: a transcript event's record counts the
// lines instead of carrying what was said.
TEST(Rs2js, RecordsTranscriptEventsWithoutTheirWords) {
  // The global subscriber is restored before any assertion, so a failing check cannot leave
  // Records installed for later tests.
  auto previous = logging::subscriber();
  auto records = std::make_shared<Records>();
  logging::set_subscriber(records);
  RecordingApp app;
  rs2js({std::vector<std::string>{"[0 - 100]:  my secret plan", "[100 - 200]:  and more"}, std::nullopt,
         EventType::IncrementalTranscription},
        app);
  rs2js({std::nullopt, std::nullopt, EventType::FinalTranscription}, app);
  logging::set_subscriber(previous);
  ASSERT_EQ(records->seen.size(), 2u);
  EXPECT_EQ(records->seen[0].first, "rs2js");
  // The byte count is the total of the line lengths: "[0 - 100]:  my secret plan" is 26 bytes and
  // "[100 - 200]:  and more" is 22, giving 48.
  EXPECT_EQ(records->seen[0].second,
            (logging::Fields{{"response_event",
                              "ResponseEvent { transcription: Some(2 lines, 48 bytes), spectrum: None, "
                              "event_type: IncrementalTranscription }"}}));
  EXPECT_EQ(records->seen[1].second,
            (logging::Fields{{"response_event",
                              "ResponseEvent { transcription: None, spectrum: None, event_type: FinalTranscription }"}}));
  // The page still gets the words.
  EXPECT_EQ(app.emitted[0].second, json::array({"[0 - 100]:  my secret plan", "[100 - 200]:  and more"}));
}
