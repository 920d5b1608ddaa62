/*
 * Drives logging end to end into a loopback HTTP receiver. setup_logging reads the endpoint,
 * dataset and token from the environment, page records enter through log_command, native spans
 * through Span, and each flush posts OTLP protobuf that decode unpacks into spans. The Exporter
 * fixture builds a BatchSpanExporter on its own to check retries, drops on a full queue, early
 * sends of full batches and the shutdown deadline. Batches go out only on a flush, a full batch or
 * shutdown, because the delay is set to an hour.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "logging/log_plugin.hpp"
#include "logging/span_exporter.hpp"
#include "logging/targets.hpp"
#include "logging/tracing.hpp"
#include "loopback_receiver.hpp"
#include "otlp_trace.pb.h"
#include "test_support.hpp"

namespace ostrel::logging {
namespace {

using testing::CapturedOutput;
using testing::FakeSources;
using testing::kGoodToken;
using testing::LoopbackReceiver;
using namespace std::chrono_literals;

// Fails the test on any attribute that is not a string or on a repeated key, which a map would
// otherwise hide by keeping the last value.
std::map<std::string, std::string> attributes_of(const google::protobuf::RepeatedPtrField<otlp_check::KeyValue>& kvs) {
  std::map<std::string, std::string> out;
  for (const auto& kv : kvs) {
    EXPECT_EQ(kv.value().value_case(), otlp_check::AnyValue::kStringValue) << kv.key();
    EXPECT_EQ(out.count(kv.key()), 0u) << "attribute sent twice: " << kv.key();
    out[kv.key()] = kv.value().string_value();
  }
  return out;
}

struct Decoded {
  std::vector<otlp_check::ExportTraceServiceRequest> requests;
  std::vector<otlp_check::Span> spans;
  // Returns the nth span with this name, counting matches only; the post-decrement runs only when
  // the name matches. For example, nth = 1 passes over the first "log_js" and returns the second.
  // Returns null when there are fewer matches.
  const otlp_check::Span* span(const std::string& name, std::size_t nth = 0) const {
    for (const auto& s : spans) {
      if (s.name() == name && nth-- == 0) return &s;
    }
    return nullptr;
  }
};

// A body that fails to parse marks the test failed but is still kept, so the indexes into
// `requests` stay in order.
Decoded decode(const std::vector<testing::ReceivedRequest>& received) {
  Decoded d;
  for (const auto& r : received) {
    otlp_check::ExportTraceServiceRequest req;
    EXPECT_TRUE(req.ParseFromString(r.body));
    for (const auto& rs : req.resource_spans()) {
      for (const auto& ss : rs.scope_spans()) {
        for (const auto& s : ss.spans()) d.spans.push_back(s);
      }
    }
    d.requests.push_back(std::move(req));
  }
  return d;
}

// The whole pipeline against a receiver on 127.0.0.1: set-up, the page's
// `log` command, the console and the decoded export.
class ExportThroughSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The endpoint ends in '/', yet the request path is "/v1/traces", so the export path is added
    // without doubling the slash.
    fake.env = {{"LOG_SERVICE_ENDPOINT", receiver.base_url() + "/"},
                {"LOG_SERVICE_ORG_ID", "org-7"},
                {"LOG_SERVICE_DATASET", "ostrel-dev"},
                {"LOG_SERVICE_TOKEN", kGoodToken}};
    LoggingEnvironment env;
    env.sources = fake.sources();
    env.out = out.file();
    env.exporter.batch_delay = 1h;  // only flushes send
    // Held in an optional so that a failed set-up reports its error instead of constructing a
    // guard.
    auto g = setup_logging(DEFAULT_LOG_FILTER, env);
    ASSERT_TRUE(g.ok()) << g.error();
    guard.emplace(std::move(g).value());
  }
  Decoded flush_and_decode() {
    // The flush must finish within 10 s; decode then sees every request the receiver has taken so
    // far.
    EXPECT_TRUE(guard->flush(10s));
    return decode(receiver.requests());
  }

  // Members are destroyed in reverse order, so the guard goes before the receiver, and anything it
  // sends while closing still has an endpoint.
  LoopbackReceiver receiver;
  FakeSources fake;
  CapturedOutput out;
  std::optional<LoggingGuard> guard;
  testing::RestoreStdoutStream restore;  // first to go, before `out` closes
};

TEST_F(ExportThroughSetup, RequestCarriesPathHeadersAndResource) {
  // The record fields are level, message, file, line, user id and key-values; level 3 is Info.
  log_command({3, "hello", std::string("app.ts"), 12u, std::string("user-1"), std::nullopt});
  Decoded d = flush_and_decode();
  auto received = receiver.requests();
  // One flush with the hour-long delay gives exactly one request for both spans.
  ASSERT_EQ(received.size(), 1u);
  const auto& r = received[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/v1/traces");
  EXPECT_EQ(r.headers.at("authorization"), std::string("Bearer ") + kGoodToken);
  EXPECT_EQ(r.headers.at("x-axiom-dataset"), "ostrel-dev");
  EXPECT_EQ(r.headers.at("content-type"), "application/x-protobuf");

  ASSERT_EQ(d.requests[0].resource_spans_size(), 1);
  const auto& rs = d.requests[0].resource_spans(0);
  auto resource = attributes_of(rs.resource().attributes());
  // The resource carries the service name and version.
  EXPECT_EQ(resource, (std::map<std::string, std::string>{{"service.name", "ostrel"}, {"version", "0.2.3"}}));
  ASSERT_EQ(rs.scope_spans_size(), 1);
  EXPECT_EQ(rs.scope_spans(0).scope().name(), "ostrel");
}

TEST_F(ExportThroughSetup, InfoRecordGivesNestedSpansAndOneEvent) {
  log_command({3, "saved transcript", std::string("store.ts"), 88u, std::string("user-1"),
               std::map<std::string, std::string>{{"id", "t-1"}}});
  Decoded d = flush_and_decode();
  // Each page record gives two spans: "log" under the root target and its child "log_js" under
  // noteloom::log_plugin.
  ASSERT_EQ(d.spans.size(), 2u);
  const auto* log = d.span("log");
  const auto* js = d.span("log_js");
  ASSERT_TRUE(log && js);

  // Trace ids are 16 bytes and span ids 8, as OTLP uses. The child shares the trace, names "log"
  // as its parent and lies inside its start and end times.
  EXPECT_EQ(log->trace_id().size(), 16u);
  EXPECT_EQ(log->span_id().size(), 8u);
  EXPECT_TRUE(log->parent_span_id().empty());
  EXPECT_EQ(js->trace_id(), log->trace_id());
  EXPECT_EQ(js->parent_span_id(), log->span_id());
  EXPECT_NE(js->span_id(), log->span_id());
  EXPECT_LE(log->start_time_unix_nano(), js->start_time_unix_nano());
  EXPECT_LE(js->end_time_unix_nano(), log->end_time_unix_nano());
  // The start is wall-clock epoch nanoseconds, not zero or a small steady-clock count.
  EXPECT_GT(log->start_time_unix_nano(), 1'600'000'000'000'000'000ull);

  // The outer span prints the optional values in their Some(...) form. The inner span gets the
  // plain values and has no key_values; that value reaches the event instead.
  EXPECT_EQ(attributes_of(log->attributes()),
            (std::map<std::string, std::string>{{"level", "Info"},
                                                {"message", "saved transcript"},
                                                {"file", "Some(\"store.ts\")"},
                                                {"line", "Some(88)"},
                                                {"user_id", "Some(\"user-1\")"},
                                                {"key_values", "Some({\"id\": \"t-1\"})"},
                                                {"code.namespace", "noteloom"}}));
  EXPECT_EQ(attributes_of(js->attributes()),
            (std::map<std::string, std::string>{{"level", "Info"},
                                                {"message", "saved transcript"},
                                                {"file", "store.ts"},
                                                {"line", "88"},
                                                {"user_id", "user-1"},
                                                {"code.namespace", "noteloom::log_plugin"}}));
  EXPECT_EQ(log->events_size(), 0);
  // Only the inner span has an event. It is named by the message, and its level is upper-case.
  ASSERT_EQ(js->events_size(), 1);
  const auto& ev = js->events(0);
  EXPECT_EQ(ev.name(), "saved transcript");
  EXPECT_EQ(attributes_of(ev.attributes()),
            (std::map<std::string, std::string>{
                {"level", "INFO"}, {"target", "noteloom::log_plugin"}, {"key_values", "Some({\"id\": \"t-1\"})"}}));

  std::string console = out.text();
  // The console shows both spans outermost first with all their fields, then the target, the
  // message and key_values.
  EXPECT_NE(console.find(" INFO log{level=Info message=saved transcript file=Some(\"store.ts\") line=Some(88) "
                         "user_id=Some(\"user-1\") key_values=Some({\"id\": \"t-1\"})}:log_js{level=Info "
                         "message=saved transcript file=store.ts line=88 user_id=user-1}: noteloom::log_plugin: "
                         "saved transcript key_values=Some({\"id\": \"t-1\"})\n"),
            std::string::npos)
      << console;
}

// Levels by the record table: Trace and (under the default filter) Debug
// export their spans but no event and print nothing; Warn and Error print
// and export an event at their level.
TEST_F(ExportThroughSetup, LevelsDecideEventsAndConsole) {
  struct Case {
    std::uint16_t level;
    const char* message;
    const char* event_level;  // null: no event
  } cases[] = {{1, "trace line", nullptr}, {2, "debug line", nullptr}, {4, "warn line", "WARN"},
               {5, "error line", "ERROR"}};
  for (const auto& c : cases) log_command({c.level, c.message, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  Decoded d = flush_and_decode();
  std::string console = out.text();
  // Two spans for each of the four records: Trace and Debug still export their spans even though
  // they give no event.
  ASSERT_EQ(d.spans.size(), 8u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // Relies on spans being decoded in record order, so the ith "log_js" belongs to case i.
    const auto* js = d.span("log_js", i);
    ASSERT_TRUE(js);
    EXPECT_EQ(attributes_of(js->attributes()).at("message"), c.message);
    if (c.event_level) {
      ASSERT_EQ(js->events_size(), 1) << c.message;
      EXPECT_EQ(attributes_of(js->events(0).attributes()).at("level"), c.event_level);
      // A console line starts its span chain with the level, so "WARN log{" finds the record's
      // line.
      EXPECT_NE(console.find(std::string(c.event_level) + " log{"), std::string::npos) << c.message;
    } else {
      EXPECT_EQ(js->events_size(), 0) << c.message;
      EXPECT_EQ(console.find(c.message), std::string::npos) << c.message;
    }
  }
}

TEST_F(ExportThroughSetup, AbsentValuesShowDefaultsOnLogJsAndNoneOnLog) {
  log_command({4, "no origin", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  Decoded d = flush_and_decode();
  auto log = attributes_of(d.span("log")->attributes());
  auto js = attributes_of(d.span("log_js")->attributes());
  EXPECT_EQ(log.at("file"), "None");
  EXPECT_EQ(log.at("line"), "None");
  EXPECT_EQ(log.at("user_id"), "None");
  EXPECT_EQ(log.at("key_values"), "None");
  // Where the outer span shows None, the inner one falls back to "unknown" for text and "0" for
  // the line.
  EXPECT_EQ(js.at("file"), "unknown");
  EXPECT_EQ(js.at("line"), "0");
  EXPECT_EQ(js.at("user_id"), "unknown");
}

// A page message with line breaks is exported as written but cannot forge a
// console line.
TEST_F(ExportThroughSetup, MultiLineMessageExportedUnchangedEscapedOnConsole) {
  const std::string message = "first\n2026-01-01T00:00:00.000000Z ERROR noteloom: forged\r\nthird";
  log_command({5, message, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  Decoded d = flush_and_decode();
  const auto* js = d.span("log_js");
  ASSERT_TRUE(js);
  EXPECT_EQ(attributes_of(js->attributes()).at("message"), message);
  ASSERT_EQ(js->events_size(), 1);
  EXPECT_EQ(js->events(0).name(), message);

  std::string console = out.text();
  auto start = console.find("ERROR log{");
  ASSERT_NE(start, std::string::npos);
  // Takes from "ERROR log{" to the next raw newline; unescaped text would cut the line at "first".
  std::string line = console.substr(start, console.find('\n', start) - start);
  EXPECT_NE(line.find("first\\n2026-01-01T00:00:00.000000Z ERROR noteloom: forged\\r\\nthird key_values=None"),
            std::string::npos)
      << line;
  // No raw newline is followed by the forged text, so it never starts a line.
  EXPECT_EQ(console.find("\nERROR noteloom: forged"), std::string::npos);
}

TEST_F(ExportThroughSetup, NativeSpansExportButEventsOutsideSpansStayOnTheConsole) {
  // An event outside any span goes only to the console, because nothing exports it.
  info(targets::kRoot, "outside any span");
  {
    Span span(Level::Info, "noteloom::search", "add_transcripts", {{"documents", "3"}});
    warn("noteloom::search", "slow commit", {{"ms", "250"}});
    // Below the default filter, so this span is neither exported nor printed.
    Span filtered(Level::Debug, "noteloom::search", "debug detail");  // below the filter
  }
  Decoded d = flush_and_decode();
  // Only add_transcripts is exported, and the warning inside it became its one event.
  ASSERT_EQ(d.spans.size(), 1u);
  EXPECT_EQ(d.spans[0].name(), "add_transcripts");
  ASSERT_EQ(d.spans[0].events_size(), 1);
  EXPECT_EQ(d.spans[0].events(0).name(), "slow commit");
  EXPECT_NE(out.text().find("noteloom: outside any span"), std::string::npos);
}

// Span records and their export storage are reused from span to span: a
// span must carry nothing over from one closed before it on the thread.
TEST_F(ExportThroughSetup, ReusedSpanRecordsCarryNothingOver) {
  for (int round = 0; round < 3; ++round) {
    {
      Span first(Level::Info, targets::kRoot, "first", {{"a", "1"}, {"b", "2"}, {"c", "3"}});
      warn(targets::kRoot, "one", {{"k", "v"}});
      warn(targets::kRoot, "two");
      Span child(Level::Info, "noteloom::search", "child", Fields{{"x", "y"}});
    }
    { Span second(Level::Info, targets::kRoot, "second", {{"only", "1"}}); }
  }
  Decoded d = flush_and_decode();
  // Three rounds of three spans each.
  ASSERT_EQ(d.spans.size(), 9u);
  for (int round = 0; round < 3; ++round) {
    const auto* first = d.span("first", round);
    const auto* child = d.span("child", round);
    const auto* second = d.span("second", round);
    ASSERT_TRUE(first && child && second);
    EXPECT_EQ(attributes_of(first->attributes()),
              (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"code.namespace", "noteloom"}}));
    ASSERT_EQ(first->events_size(), 2);
    EXPECT_EQ(first->events(0).name(), "one");
    EXPECT_EQ(attributes_of(first->events(0).attributes()).at("k"), "v");
    EXPECT_EQ(first->events(1).name(), "two");
    // An event without fields has only its level and target attributes; a count above 2 would mean
    // fields were left over from "one".
    EXPECT_EQ(first->events(1).attributes_size(), 2);  // level and target only
    EXPECT_EQ(child->parent_span_id(), first->span_id());
    EXPECT_EQ(child->trace_id(), first->trace_id());
    EXPECT_EQ(child->events_size(), 0);
    EXPECT_EQ(attributes_of(second->attributes()),
              (std::map<std::string, std::string>{{"only", "1"}, {"code.namespace", "noteloom"}}));
    EXPECT_EQ(second->events_size(), 0);
    // "second" opens after "first" closes, so it is a new root with a new trace.
    EXPECT_TRUE(second->parent_span_id().empty());
    EXPECT_NE(second->trace_id(), first->trace_id());
  }
}

TEST_F(ExportThroughSetup, TokenNeverReachesTheConsole) {
  log_command({3, "x", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  flush_and_decode();
  guard->shutdown(5s);
  EXPECT_EQ(out.text().find(kGoodToken), std::string::npos);
  // Also checks the token without its first five characters, so a partly shown token fails too.
  EXPECT_EQ(out.text().find(std::string(kGoodToken).substr(5)), std::string::npos);
}

TEST_F(ExportThroughSetup, ShutdownFlushesWhatIsQueued) {
  for (int i = 0; i < 5; ++i) log_command({3, "queued", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  guard->shutdown(10s);
  // Five records give ten spans; shutdown sends them despite the hour-long delay.
  EXPECT_EQ(decode(receiver.requests()).spans.size(), 10u);
  EXPECT_EQ(guard->export_stats().exported, 10u);
}

// The exporter alone, for the retry and drop paths.
class Exporter : public ::testing::Test {
 protected:
  std::unique_ptr<BatchSpanExporter> make(ExporterOptions options, std::string endpoint = "") {
    // The endpoint defaults to the fixture's receiver.
    auto transport = OtlpHttpTransport::create(endpoint.empty() ? receiver.base_url() : endpoint, kGoodToken, "ds",
                                               HttpTransportOptions{2000ms, 2000ms});
    EXPECT_TRUE(transport.ok());
    return std::make_unique<BatchSpanExporter>(ExportResource{"ostrel", {{"version", "0.2.3"}}},
                                               std::move(transport).value(), options);
  }
  // Only flushes send, and retries wait from 5 ms up to 20 ms, which keeps the retry cases fast.
  static ExporterOptions quick() {
    ExporterOptions o;
    o.batch_delay = 1h;
    o.first_backoff = 5ms;
    o.max_backoff = 20ms;
    return o;
  }
  static ExportedSpan span(const std::string& name) {
    ExportedSpan s;
    // Only the first byte of each id is set, so neither id is all zero.
    s.trace_id[0] = 1;
    s.span_id[0] = 2;
    s.name = name;
    return s;
  }
  LoopbackReceiver receiver;
};

TEST_F(Exporter, RetriesOnlyTheRetryableStatuses) {
  struct Case {
    // `script` lists the statuses the receiver answers with, in order. `requests` counts attempts,
    // while `exported` and `failed` count spans; every case sends the two spans "a" and "b".
    std::vector<int> script;
    std::uint64_t requests, exported, failed;
  } cases[] = {
      {{503, 429, 200}, 3, 2, 0},
      {{502, 504, 200}, 3, 2, 0},
      {{400}, 1, 0, 2},
      {{401}, 1, 0, 2},
      {{500}, 1, 0, 2},
      {{503, 503, 503, 503, 200}, 4, 0, 2},  // three retries, then dropped
  };
  for (const auto& c : cases) {
    receiver.script(c.script);
    auto exporter = make(quick());
    exporter->enqueue(span("a"));
    exporter->enqueue(span("b"));
    exporter->flush(10s);
    auto stats = exporter->stats();
    // The first scripted status identifies the case in a failure message.
    EXPECT_EQ(stats.requests, c.requests) << c.script.front();
    EXPECT_EQ(stats.exported, c.exported) << c.script.front();
    EXPECT_EQ(stats.dropped_failed, c.failed) << c.script.front();
    exporter->shutdown(1s);
    // Clears the script so the next case starts from a fresh list.
    receiver.script({});
  }
  // Every retry carried the same batch.
  auto received = receiver.requests();
  // The first two requests are the first case's first attempt and its retry.
  EXPECT_EQ(received[0].body, received[1].body);
}

TEST_F(Exporter, UnreachableServiceDropsTheBatch) {
  std::string closed_port;
  {
    LoopbackReceiver gone;
    // The receiver closes at the end of this block, leaving a URL whose port nothing listens on.
    closed_port = gone.base_url();
  }
  auto exporter = make(quick(), closed_port);
  exporter->enqueue(span("a"));
  exporter->flush(10s);
  auto stats = exporter->stats();
  // One attempt only: a connection failure is not retried, and the span is counted as failed.
  EXPECT_EQ(stats.requests, 1u);
  EXPECT_EQ(stats.dropped_failed, 1u);
}

TEST_F(Exporter, FullQueueDropsAndCountsWithoutBlocking) {
  auto options = quick();
  // Four spans fill the queue, while the batch limit is too high to trigger an early send.
  options.max_queue = 4;
  options.max_batch = 100;
  auto exporter = make(options);
  int accepted = 0;
  // enqueue returns false instead of waiting once four spans are queued: six tries give four
  // accepted and two counted as dropped_full.
  for (int i = 0; i < 6; ++i) accepted += exporter->enqueue(span("s" + std::to_string(i))) ? 1 : 0;
  EXPECT_EQ(accepted, 4);
  EXPECT_EQ(exporter->stats().dropped_full, 2u);
  exporter->flush(10s);
  EXPECT_EQ(exporter->stats().exported, 4u);
  EXPECT_EQ(decode(receiver.requests()).spans.size(), 4u);
}

TEST_F(Exporter, FullBatchIsSentWithoutWaitingForTheDelay) {
  auto options = quick();
  options.max_batch = 3;
  auto exporter = make(options);
  for (int i = 0; i < 3; ++i) exporter->enqueue(span("s"));
  // A batch that reaches max_batch is sent with no flush, even though the delay is an hour.
  EXPECT_TRUE(receiver.wait_for(1, 10s));
  EXPECT_EQ(decode(receiver.requests()).spans.size(), 3u);
}

// A service that never answers must not hold the process at exit longer
// than the deadline; what could not be sent is counted as dropped.
TEST_F(Exporter, ShutdownGivesUpAtTheDeadline) {
  // A receiver that never answers, combined with a transport timeout of an hour, leaves only the
  // shutdown deadline to end the wait.
  receiver.stall(true);
  auto transport = OtlpHttpTransport::create(receiver.base_url(), kGoodToken, "ds",
                                             HttpTransportOptions{std::chrono::hours(1), 2000ms});
  ASSERT_TRUE(transport.ok());
  BatchSpanExporter exporter(ExportResource{"ostrel", {}}, std::move(transport).value(), quick());
  exporter.enqueue(span("a"));
  exporter.shutdown(300ms);
  receiver.stall(false);
  auto stats = exporter.stats();
  EXPECT_EQ(stats.exported, 0u);
  // The unsent span is counted in one of the two drop counters.
  EXPECT_EQ(stats.dropped_failed + stats.dropped_full, 1u);
  // After shutdown, enqueue refuses new spans.
  EXPECT_FALSE(exporter.enqueue(span("late")));
}

}  // namespace
}  // namespace ostrel::logging
