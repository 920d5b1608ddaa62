// The router without a display: who may call, what is read, where it goes.
#include "shell/bridge/router.hpp"

#include "core/executor.hpp"
#include "shell/bridge/message.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::shell {
namespace {

using nlohmann::json;

// Records each call together with the scope and window it was given, and answers at once. It
// overrides only call, and the large-message test expects fs calls to be read at once.
class RecordingService final : public Service {
 public:
  explicit RecordingService(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  void call(const std::string& operation, const json& args, const CallContext& ctx, Reply reply) override {
    // Copies the scope's allow list so tests can check what the permission check handed over.
    calls.push_back({operation, args, ctx.scope.allow, ctx.window_label});
    reply(json("done"));
  }
  struct Call {
    std::string operation;
    json args;
    std::vector<json> scope;
    std::string window;
  };
  std::vector<Call> calls;

 private:
  std::string name_;
};

// Reads large calls on a worker of its own, as the SQL service does.
class ReadingLaterService final : public Service {
 public:
  std::string name() const override { return "sql"; }
  void call(const std::string& operation, const json& args, const CallContext&, Reply reply) override {
    calls.push_back(operation + " " + args.dump());
    reply(json("done"));
  }
  // Returning true takes over the call. The arguments are parsed only when read() runs on the
  // worker, and reply then comes from that thread after route has returned.
  bool call_later(const std::string& operation, const args::CallArgsReader& read, const CallContext&,
                  const Reply& reply) override {
    worker.spawn([this, operation, read, reply] {
      // Counted before reading, so tests can tell a deferred read happened even when the read
      // fails.
      ++read_later;
      auto a = read();
      if (!a) return reply(make_error(a.error()));
      calls.push_back(operation + " " + a->values.dump());
      reply(json("done"));
    });
    return true;
  }
  std::vector<std::string> calls;
  std::atomic<int> read_later{0};
  // A single worker thread, so deferred calls run in the order they were spawned.
  ostrel::Executor worker{"test-later", 1};
};

// A minimal table: sql.execute, fs.stat and gone.x are granted for window main, and fs has one
// global scope entry. The router has no gone service, so that grant lets a call reach the
// unsupported-service error.
context::PermissionTable table() {
  context::PermissionTable t;
  t.commands["plugin:sql|execute"] = {context::Grant{"migrated", "sql.execute", true, {"main"}, std::nullopt}};
  t.commands["plugin:fs|stat"] = {context::Grant{"migrated", "fs.stat", true, {"main"}, std::nullopt}};
  t.commands["plugin:gone|x"] = {context::Grant{"migrated", "gone.x", true, {"main"}, std::nullopt}};
  t.global_scopes["fs"] = context::ScopeEntries{{json{{"path", "$APPCACHE/**"}}}, {}};
  return t;
}

struct RouterTest : ::testing::Test {
  context::PermissionTable permissions = table();
  RecordingService fs{"fs"};
  ReadingLaterService sql;
  std::vector<std::string> commands_reached;
  args::DuplicateKeys duplicates_seen;
  ostrel::Executor command_worker{"test-commands", 1};
  std::atomic<int> commands_read_later{0};
  // Both dispatch paths end here, so a message read at once and one read later record the same
  // text and the same duplicates.
  bool greet(const std::string& name, const json& args, const args::DuplicateKeys& duplicates,
             const Responder& respond) {
    if (name != "greet") return false;
    commands_reached.push_back(name + " " + args.dump());
    duplicates_seen = duplicates;
    respond(json("hello"));
    return true;
  }
  // Services are found by name among fs and sql. The dispatcher's first function takes arguments
  // already parsed; the second takes a reader to run later on command_worker. Both return false
  // for any name other than greet.
  Router router{RouterConfig{"app://localhost", "main", &permissions},
                {&fs, &sql},
                CommandDispatcher{
                    [this](const std::string& name, const json& args, const args::DuplicateKeys& duplicates,
                           const Responder& respond) { return greet(name, args, duplicates, respond); },
                    [this](const std::string& name, const args::CallArgsReader& read, const Responder& respond) {
                      if (name != "greet") return false;
                      command_worker.spawn([this, name, read, respond] {
                        ++commands_read_later;
                        auto a = read();
                        if (!a) return respond(make_error(a.error()));
                        greet(name, a->values, a->duplicates, respond);
                      });
                      return true;
                    }}};

  // As the app routes: the text kept alive by its owner, so a large one may
  // be answered later from another thread.
  Result<json> from_main_owned(const std::string& text, std::weak_ptr<const void>* owner_seen = nullptr) {
    // The message lives in a shared_ptr handed to route as its owner, so a deferred reader can
    // keep the bytes alive after this function drops its reference.
    auto owned = std::make_shared<const std::string>(text);
    if (owner_seen) *owner_seen = owned;
    // Shared with the responder: an answer that comes after the wait gave up
    // must still find its promise.
    auto answer = std::make_shared<std::promise<Result<json>>>();
    auto future = answer->get_future();
    router.route(Caller{"app://localhost/index.html", "main"}, std::string_view(*owned),
                 [answer](Result<json> r) { answer->set_value(std::move(r)); }, owned);
    // Dropping the local reference leaves the router as the only owner. The owner_seen check
    // relies on this to see the text released.
    owned.reset();
    // Reading a call near the cap takes a while on a busy machine; the limit only ends a hung test.
    if (future.wait_for(std::chrono::minutes(5)) != std::future_status::ready) return make_error("no answer");
    return future.get();
  }

  Result<json> route(const std::string& page, const std::string& window, std::optional<std::string> text) {
    std::optional<Result<json>> answer;
    int answers = 0;
    // No owner is passed here, so the router must answer before route returns; the count of one
    // checks that, and it is why capturing by reference works.
    router.route(Caller{page, window}, text, [&](Result<json> r) {
      ++answers;
      answer = std::move(r);
    });
    EXPECT_EQ(answers, 1);
    return answer.value_or(make_error("no answer"));
  }
  Result<json> from_main(std::optional<std::string> text) {
    return route("app://localhost/index.html", "main", std::move(text));
  }
  // Wrappers with one exact signature, so the cap test can loop over member pointers to both ways
  // of routing.
  Result<json> from_main_text(const std::string& text) { return from_main(text); }
  Result<json> from_main_owned_text(const std::string& text) { return from_main_owned(text); }
};

TEST_F(RouterTest, OnlyTheApplicationsOwnPageIsAnsweredAndItsMessageIsNotRead) {
  for (const char* page :
       {"https://example.org/", "app://localhostevil/x", "app://localhost", "", "asset://localhost/x"}) {
    auto r = route(page, "main", R"({"cmd":"greet","args":{}})");
    ASSERT_FALSE(r.ok()) << page;
    EXPECT_EQ(r.error(), "refused: the page is not the application's own") << page;
    // Even text that is not JSON gets the origin refusal, showing the page is checked before the
    // message is parsed.
    EXPECT_EQ(route(page, "main", "not json").error(), "refused: the page is not the application's own");
  }
  EXPECT_TRUE(commands_reached.empty());
  EXPECT_TRUE(fs.calls.empty());
  EXPECT_TRUE(router.is_app_page("app://localhost/"));
}

TEST_F(RouterTest, MalformedMessagesAreRefusedWithTheReason) {
  // 300 nested arrays go past the depth limit of 256 named in the error.
  const std::string deep = R"({"cmd":"greet","args":{"a":)" + std::string(300, '[') + std::string(300, ']') + "}}";
  // Several distinct faults share one message: a missing body, a non-object, a missing or
  // non-string cmd, and a truncated object. A plugin name needs a non-empty service and a
  // non-empty operation around the bar.
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {std::nullopt, "malformed message: expected a JSON object with \"cmd\" and \"args\""},
      {"[1]", "malformed message: expected a JSON object with \"cmd\" and \"args\""},
      {R"({"args":{}})", "malformed message: expected a JSON object with \"cmd\" and \"args\""},
      {R"({"cmd":3})", "malformed message: expected a JSON object with \"cmd\" and \"args\""},
      {R"({"cmd":"greet","args":[1]})", "malformed message: \"args\" must be an object"},
      {"{\"cmd\":\"greet\"", "malformed message: expected a JSON object with \"cmd\" and \"args\""},
      // Cut short it would lose data, so it is refused whole.
      {deep, "malformed message: nested deeper than 256"},
      {R"({"cmd":"plugin:fs"})", "malformed command name: plugin:fs"},
      {R"({"cmd":"plugin:|stat"})", "malformed command name: plugin:|stat"},
      {R"({"cmd":"plugin:fs|"})", "malformed command name: plugin:fs|"},
  };
  for (const auto& [text, error] : cases) {
    auto r = from_main(text);
    ASSERT_FALSE(r.ok()) << text.value_or("(none)");
    EXPECT_EQ(r.error(), error) << text.value_or("(none)");
  }
  EXPECT_TRUE(commands_reached.empty());
}

// A call one byte over the cap is refused before it is parsed, read at once
// or on a worker; one at the cap is answered.
TEST_F(RouterTest, ACallOverTheCapIsRefusedUnread) {
  // Builds a greet message of exactly size bytes by padding one string argument, so the at-cap and
  // over-cap messages differ by a single byte.
  const auto padded = [](std::size_t size) {
    const std::string head = R"({"cmd":"greet","args":{"pad":")", tail = R"("}})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  const std::string at_cap = padded(kMaxCallBytes), over = padded(kMaxCallBytes + 1);
  for (auto way : {&RouterTest::from_main_owned_text, &RouterTest::from_main_text}) {
    const int read_before = commands_read_later;
    // Both ways must refuse before reading anything; commands_read_later staying unchanged shows
    // the deferred reader never started.
    auto refused = (this->*way)(over);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "call too large: a call may take at most 64 MiB");
    EXPECT_TRUE(commands_reached.empty());
    EXPECT_EQ(commands_read_later, read_before);
    auto answered = (this->*way)(at_cap);
    // Turning an error into json lets a failure print its text in the comparison.
    EXPECT_EQ(answered.ok() ? answered.value() : json(answered.error()), "hello");
    // Cleared so the next way's emptiness check covers only its own call.
    commands_reached.clear();
  }
}

TEST_F(RouterTest, CommandsBelongToWindowMainAndUnknownNamesAreNotFound) {
  auto greet = from_main(R"({"cmd":"greet","args":{"name":"Ada"}})");
  ASSERT_TRUE(greet.ok());
  EXPECT_EQ(*greet, "hello");
  // A null args value is accepted and reaches the command as an empty object.
  auto no_args = from_main(R"({"cmd":"greet","args":null})");
  ASSERT_TRUE(no_args.ok());
  EXPECT_EQ(commands_reached, (std::vector<std::string>{R"(greet {"name":"Ada"})", "greet {}"}));

  auto other_window = route("app://localhost/index.html", "automation-1", R"({"cmd":"greet","args":{}})");
  // Commands are tied to window main even when called from the app page. Names are case-sensitive,
  // so Greet is unknown.
  EXPECT_EQ(other_window.error(), "command greet refused: only window main may call it");
  EXPECT_EQ(from_main(R"({"cmd":"Greet","args":{}})").error(), "command Greet not found");
  EXPECT_EQ(commands_reached.size(), 2u);
}

TEST_F(RouterTest, ServicesGetTheirScopeAfterThePermissionCheck) {
  auto stat = from_main(R"({"cmd":"plugin:fs|stat","args":{"path":"/x"}})");
  ASSERT_TRUE(stat.ok()) << stat.error();
  ASSERT_EQ(fs.calls.size(), 1u);
  EXPECT_EQ(fs.calls[0].operation, "stat");
  EXPECT_EQ(fs.calls[0].args, json({{"path", "/x"}}));
  // The scope comes from the table's global fs entry.
  EXPECT_EQ(fs.calls[0].scope, std::vector<json>{json({{"path", "$APPCACHE/**"}})});
  EXPECT_EQ(fs.calls[0].window, "main");

  // None of these three refusals reaches the fs service, as the unchanged call count below shows.
  // gone passes the permission check but has no service in the router.
  EXPECT_EQ(from_main(R"({"cmd":"plugin:fs|rename","args":{}})").error(),
            "plugin:fs|rename not allowed: the command is not in the permission table");
  EXPECT_EQ(route("app://localhost/index.html", "automation-1", R"({"cmd":"plugin:fs|stat","args":{}})").error(),
            "plugin:fs|stat not allowed on window \"automation-1\"");
  EXPECT_EQ(from_main(R"({"cmd":"plugin:gone|x","args":{}})").error(),
            "the gone service is not supported by this shell");
  EXPECT_EQ(fs.calls.size(), 1u);
}

TEST_F(RouterTest, KeysGivenTwiceInsideTheArgumentsReachTheDispatcher) {
  // Duplicates are reported as a JSON pointer to the object holding the key, plus the key itself.
  // In the pointer, / inside a key is written ~1 and ~ as ~0, so the key t/~ becomes t~1~0.
  auto r = from_main(R"({"cmd":"greet","args":{"name":"a","name":"b",
      "documents":[{"id_str":"x"},{"id_str":"y","t/~":{"k":1,"k":2},"id_str":"z"}]}})");
  ASSERT_TRUE(r.ok());
  // Listed in the order the repeats appear in the text.
  EXPECT_EQ(duplicates_seen,
            (args::DuplicateKeys{{"", "name"}, {"/documents/1/t~1~0", "k"}, {"/documents/1", "id_str"}}));
  // A repeated cmd lies outside args, so this message is accepted and nothing is reported.
  ASSERT_TRUE(from_main(R"({"cmd":"greet","args":{"name":"a"},"cmd":"greet"})").ok());
  EXPECT_TRUE(duplicates_seen.empty());  // outside the arguments
}

// Long texts may follow the JSON; each lands where its place says, with its
// bytes as sent, also read later on a worker. Lengths count UTF-16 units.
TEST_F(RouterTest, TextsAfterTheMessageTakeTheirPlacesInTheArguments) {
  // The separator byte ends the JSON. Each tail entry pairs a pointer to a null placeholder with a
  // length in UTF-16 units, and the texts follow in entry order.
  const std::string rs(1, kTailSeparator);
  const std::string pad(kReadLaterBytes, 'x');
  // "é" is one unit in two bytes, "😀" two units in four; a text may hold the separator and quotes.
  const std::string odd = "a\xC3\xA9\xF0\x9F\x98\x80\"\\" + rs + "\n";
  // The empty text fills key a/b, addressed as /o/a~1b. pad is as large as in the deferred-read
  // tests, so the owned run reads on the worker.
  const std::string message =
      R"({"cmd":"plugin:sql|execute","args":{"db":"sqlite:x.db","values":["k",null,3,null],"o":{"a/b":null}},)"
      R"("tail":[["/values/1",8],["/o/a~1b",0],["/values/3",)" +
      std::to_string(pad.size()) + "]]}" + rs + odd + pad;
  // Placeholders become their texts, while values the tail does not name, such as k and 3, stay as
  // sent.
  const json expected = {{"db", "sqlite:x.db"}, {"values", {"k", odd, 3, pad}}, {"o", {{"a/b", ""}}}};
  for (bool later : {false, true}) {
    auto r = later ? from_main_owned(message) : from_main(message);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(sql.calls.size(), 1u);
    EXPECT_EQ(sql.calls[0], "execute " + expected.dump());
    sql.calls.clear();
  }

  const std::string bad = "malformed message: the texts after it do not match its \"tail\"";
  const std::string head = R"({"cmd":"greet","args":{"v":[null,"kept"]},"tail":)";
  // Each case breaks one rule. Lengths must match the bytes exactly and end on a character
  // boundary. A pointer must be canonical and lead to a null inside args. The tail must be a list
  // of pairs. A tail and a separator must come together.
  const std::pair<std::string, std::string> refused[] = {
      {head + R"([["/v/0",3]]})" + rs + "ab", bad},                    // shorter than said
      {head + R"([["/v/0",1]]})" + rs + "ab", bad},                    // longer than said
      {head + R"([["/v/0",1]]})" + rs + "\xF0\x9F\x98\x80", bad},  // ends inside a character
      {head + R"([["/v/1",1]]})" + rs + "a", bad},                     // not a placeholder
      {head + R"([["/v/2",1]]})" + rs + "a", bad},                     // nowhere
      {head + R"([["",1]]})" + rs + "a", bad},                         // the arguments themselves
      {head + R"([["v/0",1]]})" + rs + "a", bad},                      // not a pointer
      {head + R"([["/v/0",-1]]})" + rs, bad},
      {head + R"([["/v/01",1]]})" + rs + "a", bad},
      {head + R"([["/v/0",1]]})" + rs + "\xFF", "malformed message: the texts after it are not UTF-8"},
      {head + R"({"/v/0":1}})" + rs + "a", bad},
      {head + R"([["/v/0",1]]})", "malformed message: expected a JSON object with \"cmd\" and \"args\""},
      {R"({"cmd":"greet","args":{}})" + rs + "a", "malformed message: expected a JSON object with \"cmd\" and \"args\""},
  };
  for (const auto& [text, error] : refused) {
    auto r = from_main(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), error) << text;
  }
  EXPECT_TRUE(commands_reached.empty());
}

// A request body is read by its length, not as a C string: a NUL inside a
// text after the message arrives as a character like any other.
TEST_F(RouterTest, BodiesKeepEveryByteOfTheTextsAfterTheMessage) {
  // The NUL sits second, so a read that stopped at the first NUL would keep only one byte. The run
  // of x makes the message as large as in the deferred-read tests.
  const std::string text = std::string("a") + '\0' + "b" + std::string(kReadLaterBytes, 'x');
  const std::string message = R"({"cmd":"plugin:sql|execute","args":{"values":[null]},"tail":[["/values/0",)" +
                              std::to_string(text.size()) + "]]}" + std::string(1, kTailSeparator) + text;
  for (bool later : {false, true}) {
    auto r = later ? from_main_owned(message) : from_main(message);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(sql.calls.size(), 1u);
    EXPECT_EQ(sql.calls[0], "execute " + json({{"values", {text}}}).dump());
    sql.calls.clear();
  }
}

// A large message is read on its target's worker, and every answer, value
// and duplicate is the one the same message read at once gets.
TEST_F(RouterTest, LargeMessagesAreReadOnTheirTargetsWorkerWithTheSameAnswers) {
  const std::string pad(kReadLaterBytes, 'x');
  struct Case {
    std::string text;
    bool read_later;
  };
  // A case marked true must be read on a worker exactly once. Cut-short, wrongly typed and
  // over-deep messages are deferred too, and their errors must match the ones read at once.
  const Case cases[] = {
      {R"({"cmd":"greet","args":{"name":"a","name":"b","pad":")" + pad + R"(","d":[{"k":1,"k":2}]}})", true},
      {R"({"cmd":"plugin:sql|execute","args":{"query":"SELECT 1","pad":")" + pad + R"("}})", true},
      {R"({"cmd":"greet","args":{"pad":")" + pad + R"("})", true},  // cut short
      {R"({"cmd":"greet","args":[")" + pad + R"("]})", true},
      {R"({"cmd":"greet","args":{"a":)" + std::string(300, '[') + pad + std::string(300, ']') + "}}", true},
      // Refused, not in the page's own form, or a target that reads at once:
      // read at once.
      {R"({"cmd":"plugin:sql|select","args":{"pad":")" + pad + R"("}})", false},
      {R"({"cmd":"Greet","args":{"pad":")" + pad + R"("}})", false},
      {R"({"cmd":"plugin:fs|stat","args":{"pad":")" + pad + R"("}})", false},
      {R"({"cmd":"gr\u0065et","args":{"pad":")" + pad + R"("}})", false},
      {R"({"args":{"pad":")" + pad + R"("},"cmd":"greet"})", false},
  };
  // Flattens the answer and everything each recorder saw into one string, clearing the recorders.
  // The deferred and at-once runs of a case then compare as a whole.
  auto trace = [&](const Result<json>& r) {
    std::string out = r.ok() ? r.value().dump() : "<error: " + r.error() + ">";
    for (const auto& c : commands_reached) out += " | " + c.substr(0, 40);
    for (const auto& d : duplicates_seen) out += " | dup " + d.object + " " + d.key;
    for (const auto& c : fs.calls) out += " | fs " + c.operation;
    for (const auto& c : sql.calls) out += " | sql " + c.substr(0, 40);
    commands_reached.clear(), duplicates_seen.clear(), fs.calls.clear(), sql.calls.clear();
    return out;
  };
  for (const auto& c : cases) {
    // The combined count rises by one only when either the command path or the sql service
    // deferred the read.
    const int before = commands_read_later + sql.read_later;
    const std::string later = trace(from_main_owned(c.text));
    EXPECT_EQ(commands_read_later + sql.read_later - before, c.read_later ? 1 : 0) << later;
    // from_main reads at once, so its trace is the reference the deferred run must match.
    EXPECT_EQ(later, trace(from_main(c.text)));
  }

  // The name it was routed by must be the one the text ends with, and the
  // page's text is let go once it has been read.
  std::weak_ptr<const void> owner;
  // The first cmd picks the deferred greet route, but the text ends with a cmd naming fs. The full
  // read refuses it, so the routed name and the parsed name never differ.
  auto twice = from_main_owned(R"({"cmd":"greet","args":{"pad":")" + pad + R"("},"cmd":"plugin:fs|stat"})", &owner);
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), "malformed message: \"cmd\" is given twice");
  // Once the reader is done, the router no longer holds the text, so the weak pointer has expired.
  EXPECT_TRUE(owner.expired());
  EXPECT_TRUE(commands_reached.empty());
  EXPECT_TRUE(fs.calls.empty());
}

}  // namespace
}  // namespace ostrel::shell
