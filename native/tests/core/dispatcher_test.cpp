/*
 * Tests make_command_registry, dispatch_command and dispatch_command_later over a Harness whose
 * handlers record what reached them. Each call builds the registry from the harness's
 * CommandServices, dispatches a JSON argument object with a responder, and waits for the single
 * answer. The tests check exact argument error texts and that no handler runs when arguments fail.
 * They also check which names are handled and that values reach the handlers. Calls read later
 * must be read on the command's worker in queue order. Handler errors must pass through unchanged,
 * and index runs and searches must run on their own executors while greet answers inside its call.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/commands.hpp"

using namespace ostrel;
using nlohmann::json;

namespace {

// An AppHandle that does nothing: events are accepted and dropped, there is no resource directory,
// and every page file read fails.
struct NoApp : AppHandle {
  Result<void> emit(const std::string&, const json&) override { return {}; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  Result<std::filesystem::path> page_readable(const std::string&) const override {
    return make_error("no files here");
  }
};

// Records what reached the handlers, so argument errors can be shown to run nothing.
struct Harness {
  // Each executor is given one worker, as the ordering checks below expect.
  Executor runtime{"test-runtime", 1};
  Executor pool{"test-pool", 1};
  Executor index_runs{"test-index", 1};
  Executor searches{"test-search", 1};
  // Names of the handlers in the order they ran; stays empty after an argument error.
  std::vector<std::string> reached;
  std::optional<float> start;
  std::optional<logging::ClientLogRecord> log;
  std::optional<std::vector<std::string>> keep_only;  // of the last add_transcripts
  // Filled in the constructor; tests may replace handlers afterwards, since call builds the
  // registry anew each time.
  CommandServices ctx;

  Harness() {
    auto [tx, rx] = make_unbounded_channel<StreamCommand>();
    keep_rx = std::move(rx);
    ctx.app = std::make_shared<NoApp>();
    ctx.state.command_tx = LockedSender<StreamCommand>(tx);
    ctx.async_runtime = &runtime;
    ctx.transcribe_pool = &pool;
    ctx.index_runs = &index_runs;
    ctx.searches = &searches;
    // Records the start value as read, so a JSON integer 3 shows up as 3.0f.
    ctx.handlers.transcribe = [this](const AppHandle&, const std::string&, const std::string&, float s) -> Result<json> {
      reached.push_back("transcribe");
      start = s;
      return json{{"message", "Done"}, {"transcriptions", json::array()}};
    };
    ctx.handlers.search_transcripts = [this](const std::string&, std::uint64_t) -> Result<json> {
      reached.push_back("search_transcripts");
      return json::array();
    };
    ctx.handlers.add_transcripts = [this](const json& docs, const args::DuplicateKeys&,
                                          std::optional<std::vector<std::string>> keep) -> Result<Job> {
      // A non-array is refused while the job is made, before it runs; the dispatcher prefixes this
      // error with the documents key, as the documents reader error case shows.
      if (!docs.is_array()) return make_error("invalid type: expected a sequence");
      keep_only = std::move(keep);
      // The job records that it was reached only when it runs, not when it is made.
      return Job([this, n = docs.size()]() -> Result<json> {
        reached.push_back("add_transcripts");
        return json("Added " + std::to_string(n) + " documents");
      });
    };
    ctx.handlers.log = [this](const logging::ClientLogRecord& r) {
      reached.push_back("log");
      log = r;
    };
  }

  // Dispatches and waits for the one answer. nullopt: not handled.
  std::optional<Result<json>> call(const std::string& name, const json& args) {
    // The responder may run on a worker thread, so the answer is carried through a promise.
    std::promise<Result<json>> answer;
    auto fut = answer.get_future();
    int answers = 0;
    // The table is made from the current handlers, as at start-up.
    const CommandRegistry registry = make_command_registry(ctx);
    // handled is false when the name is not in the registry, and then the responder must not have
    // been called.
    bool handled = dispatch_command(registry, name, args, [&](Result<json> r) {
      ++answers;
      answer.set_value(std::move(r));
    });
    if (!handled) {
      EXPECT_EQ(answers, 0);
      return std::nullopt;
    }
    // Blocks until the responder runs, either inline or on a worker.
    return fut.get();
  }
  // Holds the receiver taken in the constructor, keeping the command channel connected for as long
  // as the harness lives.
  Receiver<StreamCommand> keep_rx;
};

}  // namespace

struct ArgCase {
  const char* name;
  const char* command;
  const char* args;
  const char* error;  // nullptr: succeeds
};

class DispatcherArgs : public ::testing::TestWithParam<ArgCase> {};

TEST_P(DispatcherArgs, AnswersTheArgumentErrorBeforeAnyHandlerRuns) {
  const auto& c = GetParam();
  Harness h;
  auto r = h.call(c.command, json::parse(c.args));
  ASSERT_TRUE(r.has_value()) << "command not handled";
  if (c.error) {
    ASSERT_FALSE(r->ok()) << c.name;
    EXPECT_EQ(r->error(), c.error);
    EXPECT_TRUE(h.reached.empty()) << "a handler ran despite the argument error";
  } else {
    EXPECT_TRUE(r->ok()) << c.name << ": " << (r->ok() ? "" : r->error());
  }
}

// Errors name the argument key and the command, then the reason; keys are checked in a fixed
// order, so the first missing one in that order is reported, as the transcribe and add_transcripts
// cases show.
INSTANTIATE_TEST_SUITE_P(
    Table, DispatcherArgs,
    ::testing::Values(
        ArgCase{"log with level and message only", "log", R"({"level":3,"message":"m"})", nullptr},
        ArgCase{"negative line", "log", R"({"level":3,"message":"m","line":-1})",
                "invalid args `line` for command `log`: invalid value: integer `-1`, expected u32"},
        ArgCase{"level 0", "log", R"({"level":0,"message":"m"})",
                "invalid args `level` for command `log`: invalid value: 0, expected one of: 1, 2, 3, 4, 5"},
        ArgCase{"level 6", "log", R"({"level":6,"message":"m"})",
                "invalid args `level` for command `log`: invalid value: 6, expected one of: 1, 2, 3, 4, 5"},
        ArgCase{"level beyond u16", "log", R"({"level":70000,"message":"m"})",
                "invalid args `level` for command `log`: invalid value: integer `70000`, expected u16"},
        ArgCase{"level as text", "log", R"({"level":"3","message":"m"})",
                "invalid args `level` for command `log`: invalid type: string \"3\", expected u16"},
        ArgCase{"key values must be texts", "log", R"({"level":3,"message":"m","keyValues":{"a":1}})",
                "invalid args `keyValues` for command `log`: invalid type: integer `1`, expected a string"},
        ArgCase{"null optionals are absent", "log",
                R"({"level":1,"message":"m","file":null,"line":null,"userId":null,"keyValues":null,"location":"x"})",
                nullptr},
        ArgCase{"limit zero reaches the handler", "search_transcripts", R"({"queryStr":"a","limit":0})", nullptr},
        ArgCase{"fractional limit", "search_transcripts", R"({"queryStr":"a","limit":2.5})",
                "invalid args `limit` for command `search_transcripts`: invalid type: floating point `2.5`, "
                "expected u64"},
        ArgCase{"negative limit", "search_transcripts", R"({"queryStr":"a","limit":-3})",
                "invalid args `limit` for command `search_transcripts`: invalid value: integer `-3`, expected u64"},
        ArgCase{"missing prompt", "transcribe", R"({"wavPath":"/a.wav","start":0})",
                "invalid args `prompt` for command `transcribe`: command transcribe missing required key prompt"},
        ArgCase{"keys are read in table order", "transcribe", R"({"start":0})",
                "invalid args `wavPath` for command `transcribe`: command transcribe missing required key wavPath"},
        ArgCase{"start as text", "transcribe", R"({"wavPath":"a","prompt":"","start":"0"})",
                "invalid args `start` for command `transcribe`: invalid type: string \"0\", expected f32"},
        ArgCase{"missing documents", "add_transcripts", R"({})",
                "invalid args `documents` for command `add_transcripts`: command add_transcripts missing required "
                "key documents"},
        ArgCase{"documents reader error", "add_transcripts", R"({"documents":{}})",
                "invalid args `documents` for command `add_transcripts`: invalid type: expected a sequence"},
        ArgCase{"ids to keep must be a list", "add_transcripts", R"({"documents":[],"keepOnly":"/a.mp3"})",
                "invalid args `keepOnly` for command `add_transcripts`: invalid type: string \"/a.mp3\", expected a "
                "sequence"},
        ArgCase{"ids to keep must be texts", "add_transcripts", R"({"documents":[],"keepOnly":["/a.mp3",3]})",
                "invalid args `keepOnly` for command `add_transcripts`: invalid type: integer `3`, expected a string"},
        ArgCase{"documents are read before the ids to keep", "add_transcripts", R"({"keepOnly":3})",
                "invalid args `documents` for command `add_transcripts`: command add_transcripts missing required "
                "key documents"},
        ArgCase{"greet without a name", "greet", R"({})",
                "invalid args `name` for command `greet`: command greet missing required key name"},
        ArgCase{"js2rs with a number", "js2rs", R"({"message":4})",
                "invalid args `message` for command `js2rs`: invalid type: integer `4`, expected a string"}),
    [](const auto& info) {
      // gtest parameter names may hold only letters, digits and underscores, so every other
      // character becomes _; for example, "level 0" becomes level_0.
      std::string n = info.param.name;
      for (auto& ch : n) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

// The names tried differ from handled ones by case, a trailing space or a suffix, or are
// plugin-style or empty; each must go unhandled with no answer.
TEST(Dispatcher, OnlyTheSixExactNamesAreHandled) {
  Harness h;
  for (const char* name : {"JS2RS", "Greet", "greet ", "plugin:fs|stat", "", "transcribe2"}) {
    EXPECT_FALSE(h.call(name, json::object()).has_value()) << name;
  }
}

TEST(Dispatcher, CommandsReachTheirHandlersWithTheirValues) {
  Harness h;
  // Unknown keys such as extra are ignored.
  auto greet = h.call("greet", {{"name", "Ada"}, {"extra", true}});
  ASSERT_TRUE(greet && greet->ok());
  EXPECT_EQ(greet->value(), "Hello, Ada! You've been greeted from the native side of Ostrel.");

  auto t = h.call("transcribe", {{"wavPath", "/x.wav"}, {"prompt", ""}, {"start", 3}});
  ASSERT_TRUE(t && t->ok());
  // The integer 3 is accepted as an f32 start.
  EXPECT_EQ(h.start, 3.0f);

  auto added = h.call("add_transcripts", {{"documents", json::array({json::object(), json::object()})}});
  ASSERT_TRUE(added && added->ok());
  EXPECT_EQ(added->value(), "Added 2 documents");
  // With no keepOnly key, the handler gets nullopt rather than an empty list.
  EXPECT_FALSE(h.keep_only.has_value());
  added = h.call("add_transcripts", {{"documents", json::array()}, {"keepOnly", {"/a.mp3", "/b.mp3"}}});
  ASSERT_TRUE(added && added->ok());
  EXPECT_EQ(h.keep_only, (std::vector<std::string>{"/a.mp3", "/b.mp3"}));

  auto logged = h.call("log", {{"level", 5}, {"message", "boom"}, {"line", 7}, {"keyValues", {{"k", "v"}}}});
  ASSERT_TRUE(logged && logged->ok());
  // log answers null on success.
  EXPECT_TRUE(logged->value().is_null());
  ASSERT_TRUE(h.log);
  EXPECT_EQ(h.log->level, 5);
  EXPECT_EQ(h.log->line, 7u);
  // Fields that were not sent stay empty.
  EXPECT_FALSE(h.log->file.has_value());
  EXPECT_EQ(h.log->key_values->at("k"), "v");
}

// A large call is read on its command's worker, in its turn among the calls
// read at once, and answers as they do; commands that run inside the call
// have nothing to read later.
TEST(Dispatcher, LargeCallsAreReadOnTheCommandsWorkerInTheirTurn) {
  Harness h;
  const CommandRegistry registry = make_command_registry(h.ctx);
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> answers;
  // Answers come from the index worker, so the list is guarded by a mutex and the waiter is woken
  // on each answer.
  Responder record = [&](Result<json> r) {
    std::lock_guard lock(m);
    answers.push_back(r.ok() ? r.value().get<std::string>() : "<error: " + r.error() + ">");
    cv.notify_all();
  };
  // Makes a reader that returns fixed arguments with no duplicate keys.
  auto read_as = [](json args) {
    return [args]() -> Result<args::CallArgs> { return args::CallArgs{args, {}}; };
  };
  for (const char* name : {"greet", "log", "Greet", "plugin:fs|stat"})
    EXPECT_FALSE(dispatch_command_later(registry, name, read_as(json::object()), record)) << name;

  // The index worker is held, so every call below queues behind it.
  std::promise<void> release;
  // A job that blocks until release holds the one index worker, so every add_transcripts call
  // below waits behind it.
  h.index_runs.spawn([held = release.get_future().share()] { held.wait(); });
  std::thread::id read_on;
  const json two = json::array({json::object(), json::object()});
  dispatch_command(registry, "add_transcripts", {{"documents", json::array({json::object()})}}, record);
  // The reader records the thread it runs on; read_on stays empty until a worker runs it.
  dispatch_command_later(
      registry, "add_transcripts",
      [&]() -> Result<args::CallArgs> {
        read_on = std::this_thread::get_id();
        return args::CallArgs{{{"documents", json::array({json::object(), json::object(), json::object()})}}, {}};
      },
      record);
  // A reader that fails is answered with its own error, without the args prefix.
  dispatch_command_later(
      registry, "add_transcripts", [] { return Result<args::CallArgs>(make_error("malformed message: x")); }, record);
  // documents as an object passes the reader but fails in the handler, which gets the usual args
  // prefix.
  dispatch_command_later(registry, "add_transcripts", read_as({{"documents", json::object()}}), record);
  dispatch_command(registry, "add_transcripts", {{"documents", two}}, record);
  EXPECT_EQ(read_on, std::thread::id());  // nothing was read on the calling thread
  release.set_value();

  std::unique_lock lock(m);
  // Five answers are expected in submission order: immediate and read-later calls share the one
  // queue.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return answers.size() == 5; }));
  EXPECT_EQ(answers, (std::vector<std::string>{
                         "Added 1 documents", "Added 3 documents", "<error: malformed message: x>",
                         "<error: invalid args `documents` for command `add_transcripts`: invalid type: expected a "
                         "sequence>",
                         "Added 2 documents"}));
  EXPECT_NE(read_on, std::this_thread::get_id());
  EXPECT_NE(read_on, std::thread::id());
}

// Unlike argument errors, a handler's own error reaches the responder with no prefix.
TEST(Dispatcher, HandlerErrorsPassThroughUnchanged) {
  Harness h;
  h.ctx.handlers.search_transcripts = [](const std::string&, std::uint64_t) -> Result<json> {
    return make_error("Index is busy");
  };
  auto r = h.call("search_transcripts", {{"queryStr", "x"}, {"limit", 5}});
  ASSERT_TRUE(r && !r->ok());
  EXPECT_EQ(r->error(), "Index is busy");
}

TEST(Dispatcher, UnbuiltSubsystemsAnswerAnErrorNotASuccess) {
  Harness h;
  // Every handler is replaced before call builds the registry.
  h.ctx.handlers = unbuilt_handlers();
  auto r = h.call("search_transcripts", {{"queryStr", "x"}, {"limit", 5}});
  ASSERT_TRUE(r && !r->ok());
  EXPECT_NE(r->error().find("not built"), std::string::npos);
}

// Index runs and searches are answered from their own threads: while one is
// in flight, the thread that delivers the page's messages answers the next
// call at once. Index runs keep the order in which they came.
TEST(Dispatcher, IndexRunsAndSearchesNeverHoldTheCallingThread) {
  Harness h;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex m;
  std::vector<std::string> order;
  // Both handlers block on released, so nothing can answer until release.set_value.
  h.ctx.handlers.search_transcripts = [&](const std::string& q, std::uint64_t) -> Result<json> {
    released.wait();
    return json::array({q});
  };
  h.ctx.handlers.add_transcripts = [&](const json& docs, const args::DuplicateKeys&,
                                       std::optional<std::vector<std::string>>) -> Result<Job> {
    return Job([&, n = docs.size()]() -> Result<json> {
      released.wait();
      std::lock_guard lock(m);
      order.push_back(std::to_string(n));
      return json("Added " + std::to_string(n) + " documents");
    });
  };
  const CommandRegistry registry = make_command_registry(h.ctx);
  std::vector<std::promise<Result<json>>> answers(3);
  std::vector<std::future<Result<json>>> futures;
  for (auto& a : answers) futures.push_back(a.get_future());
  // Each responder fills its own promise, so the three answers may arrive in any order.
  auto answer_into = [&](std::size_t i) { return [&answers, i](Result<json> r) { answers[i].set_value(std::move(r)); }; };
  ASSERT_TRUE(dispatch_command(registry, "add_transcripts", {{"documents", json::array({1, 2})}}, answer_into(0)));
  ASSERT_TRUE(dispatch_command(registry, "add_transcripts", {{"documents", json::array({1})}}, answer_into(1)));
  ASSERT_TRUE(dispatch_command(registry, "search_transcripts", {{"queryStr", "budget"}, {"limit", 3}}, answer_into(2)));

  // All three are still running, and greet is answered inside its call.
  std::optional<Result<json>> greeting;
  // greet's responder runs before dispatch_command returns, so greeting is set right after the
  // call.
  ASSERT_TRUE(dispatch_command(registry, "greet", {{"name", "Ada"}}, [&](Result<json> r) { greeting = std::move(r); }));
  ASSERT_TRUE(greeting && greeting->ok());
  // A zero-length wait on each future shows that none of the three has answered yet.
  for (auto& f : futures) EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  release.set_value();
  auto first = futures[0].get(), second = futures[1].get(), found = futures[2].get();
  ASSERT_TRUE(first.ok() && second.ok() && found.ok());
  EXPECT_EQ(first.value(), "Added 2 documents");
  EXPECT_EQ(found.value(), json::array({"budget"}));
  // The two index runs finished in submission order: 2 documents before 1.
  EXPECT_EQ(order, (std::vector<std::string>{"2", "1"}));
}
