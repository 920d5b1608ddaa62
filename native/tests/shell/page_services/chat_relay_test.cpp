// The chat relay against a server on the loopback interface: the request as
// sent (the key the shell holds, never another; storing off), the relay's
// own answer when the service gives none, the answer handed on piece by
// piece as it arrives, a cancel that closes the upstream connection, and the
// bounds of an answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <tuple>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/page_services/caching_credential_store.hpp"
#include "shell/page_services/chat_relay.hpp"
#include "shell/page_services/memory_credential_store.hpp"

namespace ostrel::shell::testing {
namespace {

using namespace std::chrono_literals;

void send_text(int client, const std::string& text) { (void)!write(client, text.data(), text.size()); }

// Frames one HTTP/1.1 chunk as the size in lowercase hex, CRLF, the data, then CRLF; for example
// "data: one\n\n" is 11 bytes, giving "b\r\ndata: one\n\n\r\n".
std::string chunk(const std::string& text) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", text.size());
  return size + text + "\r\n";
}

// Takes one connection: reads the whole request, runs `serve` with the
// client socket, then waits for the client to close its end.
class OneConnectionServer {
 public:
  using Serve = std::function<void(int client, OneConnectionServer& server)>;

  // Binds loopback with port 0 so the kernel picks a free port, then reads the chosen port back
  // with getsockname to build the base; a backlog of 1 suits the single connection taken.
  explicit OneConnectionServer(Serve serve) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    listen(fd_, 1);
    base_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/v1";
    // The thread starts last, so fd_ is already listening and base_ set before run touches them.
    thread_ = std::thread([this, serve = std::move(serve)] { run(serve); });
  }
  // Order matters: release() frees a serve waiting in hold(), shutting the listening socket wakes
  // an accept that never got a client, and shutting the client socket ends the drain loop in run;
  // without these, join could wait forever.
  ~OneConnectionServer() {
    release();
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    // client_ stays -1 until accept returns, so there is no client socket to shut when nobody
    // connected.
    if (int c = client_.load(); c >= 0) shutdown(c, SHUT_RDWR);
    thread_.join();
  }

  const std::string& base() const { return base_; }
  // What the client sent; empty when it never connected.
  std::string request() {
    std::lock_guard lock(mutex_);
    return request_;
  }
  // True once run has seen the client close its end, false if the timeout passes first.
  bool wait_closed(std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return closed_; });
  }
  // The serving thread waits here until the test lets it go on.
  void hold() {
    // Shares cv_ with wait_closed; each notify_all wakes both kinds of waiter, and each rechecks
    // its own flag.
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return released_; });
  }
  // released_ never goes back to false, so every later hold() returns at once, including the one
  // the destructor's own release() unblocks.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  // Reads until the header block ends and then Content-Length more bytes; for example, with
  // "\r\n\r\n" at index 100 and Content-Length 70, expected is 100 + 4 + 70 = 174. Without a
  // Content-Length header only the head is awaited, and a read of 0 or an error stops early.
  void run(const Serve& serve) {
    int client = accept(fd_, nullptr, nullptr);
    if (client < 0) return;
    client_ = client;
    std::string text;
    std::size_t expected = std::string::npos;
    char buf[4096];
    while (text.size() < expected) {
      ssize_t n = read(client, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
      auto end = text.find("\r\n\r\n");
      if (end != std::string::npos && expected == std::string::npos) {
        std::size_t length = 0;
        // The header value begins 16 characters after the match, and stoul stops at the "\r" that
        // ends the line.
        if (auto at = text.find("Content-Length: "); at != std::string::npos) length = std::stoul(text.substr(at + 16));
        expected = end + 4 + length;
      }
    }
    {
      std::lock_guard lock(mutex_);
      request_ = text;
    }
    serve(client, *this);
    // Drains whatever the client sends until it closes or fails; only then is closed_ set, which
    // is what wait_closed reports.
    while (read(client, buf, sizeof buf) > 0) {
    }
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      cv_.notify_all();
    }
    close(client);
  }

  int fd_ = -1;
  // Atomic because the destructor reads it on the test thread while run writes it on the serving
  // thread.
  std::atomic<int> client_{-1};
  std::string base_;
  std::thread thread_;
  // Guards request_, closed_ and released_; cv_ serves every wait on them.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string request_;
  bool closed_ = false;
  bool released_ = false;
};

// Everything the relay told, as it came.
class RecordingListener final : public RelayListener {
 public:
  // Any head that comes after a piece of body or after the end is recorded as a broken order.
  void head(RelayHead head) override {
    std::lock_guard lock(mutex_);
    head_ = std::move(head);
    if (!body_.empty() || ended_) order_broken_ = true;
    cv_.notify_all();
  }
  // A piece before any head, or after the end, breaks the order; pieces are joined in arrival
  // order.
  void body(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    if (!head_ || ended_) order_broken_ = true;
    body_.append(bytes);
    cv_.notify_all();
  }
  // A second end breaks the order; error_ is empty for a good outcome and holds the outcome's
  // error otherwise.
  void end(Result<void> outcome) override {
    std::lock_guard lock(mutex_);
    if (ended_) order_broken_ = true;
    ended_ = true;
    error_ = outcome ? "" : outcome.error();
    cv_.notify_all();
  }

  // Waits until the joined body equals the given text exactly, not merely starts with it.
  bool wait_body(const std::string& body) {
    return wait([&] { return body_ == body; });
  }
  bool wait_end() {
    return wait([&] { return ended_; });
  }
  std::optional<RelayHead> head() {
    std::lock_guard lock(mutex_);
    return head_;
  }
  std::string body() {
    std::lock_guard lock(mutex_);
    return body_;
  }
  bool ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  std::string error() {
    std::lock_guard lock(mutex_);
    return error_;
  }
  bool order_broken() {
    std::lock_guard lock(mutex_);
    return order_broken_;
  }

 private:
  // Returns the predicate's final value, so false means 20 seconds passed without it becoming
  // true.
  template <class Pred>
  bool wait(Pred done) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 20s, done);
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<RelayHead> head_;
  std::string body_;
  bool ended_ = false;
  std::string error_;
  bool order_broken_ = false;
};

// Needs an exact, case-sensitive match of both name and value.
bool has_header(const RelayHead& head, const std::string& name, const std::string& value) {
  return std::find(head.headers.begin(), head.headers.end(), std::pair{name, value}) != head.headers.end();
}

// Matches the name alone, ignoring case; the four-iterator std::equal returns false when the
// lengths differ.
bool names_header(const RelayHead& head, const std::string& name) {
  return std::any_of(head.headers.begin(), head.headers.end(), [&](const auto& h) {
    return std::equal(h.first.begin(), h.first.end(), name.begin(), name.end(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
  });
}

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A complete 200 answer whose two-byte body is "{}".
const std::string kJsonAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";

// The relay's own answer: its status and code, from the JSON body it wrote.
struct OwnAnswer {
  long status = 0;
  std::string code;
  std::string message;
};

// Gives nullopt when there is no head, when the body is not a JSON object (parsing without
// exceptions yields a non-object), or when error.type is not kRelayErrorType; a missing code or
// message reads as empty.
std::optional<OwnAnswer> own_answer(RecordingListener& listener) {
  auto head = listener.head();
  if (!head) return std::nullopt;
  auto body = nlohmann::json::parse(listener.body(), nullptr, false);
  if (!body.is_object() || !body.contains("error") || body["error"].value("type", "") != kRelayErrorType)
    return std::nullopt;
  return OwnAnswer{head->status, body["error"].value("code", ""), body["error"].value("message", "")};
}

// A fresh in-memory store holding "sk-1" under the chat key.
std::shared_ptr<CredentialStore> holding_a_key() {
  auto store = std::make_shared<MemoryCredentialStore>();
  EXPECT_TRUE(store->set(kChatKeyName, "sk-1").ok());
  return store;
}

// A keyring that cannot be reached, before which the shell holds what the
// page handed it this run.
std::shared_ptr<CredentialStore> keyring_out_of_reach(std::optional<std::string> handed) {
  // The caching store wraps the unreachable keyring for the chat key only; set reports failure,
  // yet the case that types a key this run expects that key to be sent.
  auto keyring = std::make_shared<MemoryCredentialStore>();
  keyring->set_unavailable(true);
  auto store = std::make_shared<CachingCredentialStore>(keyring, std::vector<std::string>{kChatKeyName});
  if (handed) {
    EXPECT_FALSE(store->set(kChatKeyName, *handed).ok());
  }
  return store;
}

TEST(ChatRelay, SendsThePagesBodyWithTheKeyTheShellHoldsAndNoOther) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<CredentialStore>()> credentials;
    std::optional<std::string> sent;  // the Authorization value; none: nothing is sent
    long status;                      // of the relay's own answer, when nothing is sent
    std::string code;
  };
  // Returns a factory, so each case builds its own store.
  auto stored = [](std::optional<std::string> key) {
    return [key]() -> std::shared_ptr<CredentialStore> {
      auto store = std::make_shared<MemoryCredentialStore>();
      if (key) {
        EXPECT_TRUE(store->set(kChatKeyName, *key).ok());
      }
      return store;
    };
  };
  const Case cases[] = {
      {"signed with the stored key", stored("sk-stored-0123"), "Bearer sk-stored-0123", 0, ""},
      {"nothing stored: not sent, the relay says so", stored(std::nullopt), std::nullopt, 401, "no-key"},
      {"an empty key is none", stored(""), std::nullopt, 401, "no-key"},
      {"a key that would break its header", stored("sk-1\r\nX-Evil: 1"), std::nullopt, 401, "bad-key"},
      {"a keyring out of reach and no key this run", [] { return keyring_out_of_reach(std::nullopt); }, std::nullopt,
       503, "keyring"},
      {"a keyring out of reach: the key typed this run", [] { return keyring_out_of_reach("sk-typed-4567"); },
       "Bearer sk-typed-4567", 0, ""},
  };
  const std::string body = R"({"model":"gpt-4o","stream":true,"messages":[{"role":"user","content":"hi"}]})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Answers kJsonAnswer whatever the request; in cases that send nothing, no connection is ever
    // made.
    OneConnectionServer server([&](int client, OneConnectionServer&) { send_text(client, kJsonAnswer); });
    auto listener = std::make_shared<RecordingListener>();
    {
      ChatRelay relay(ChatRelayOptions{.base = server.base(), .credentials = c.credentials()});
      relay.send(std::make_shared<RelayTransfer>(), body, listener);
      ASSERT_TRUE(listener->wait_end());
    }
    EXPECT_EQ(listener->error(), "");
    EXPECT_FALSE(listener->order_broken());
    // When nothing is sent, the relay's own JSON answer carries the status and code, and the
    // server saw no request at all.
    if (!c.sent) {
      auto own = own_answer(*listener);
      ASSERT_TRUE(own) << listener->body();
      EXPECT_EQ(own->status, c.status);
      EXPECT_EQ(own->code, c.code);
      EXPECT_EQ(server.request(), "");
      continue;
    }
    ASSERT_TRUE(listener->head());
    EXPECT_EQ(listener->head()->status, 200);
    EXPECT_EQ(listener->body(), "{}");
    const std::string request = server.request();
    // rfind with position 0 tests only for the prefix; the path is the base's /v1 followed by
    // /chat/completions.
    EXPECT_EQ(request.rfind("POST /v1/chat/completions HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << request;
    // The body must arrive byte for byte as the page gave it.
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), body);
    const std::string low = lower(request);
    // The search uses the lowercased copy, so an Authorization header in any case is found; with
    // none, at is npos and at + 1 wraps to 0, so the second search also finds nothing.
    const auto at = low.find("\r\nauthorization:");
    EXPECT_NE(request.find("\r\nAuthorization: " + *c.sent + "\r\n"), std::string::npos) << request;
    EXPECT_EQ(low.find("\r\nauthorization:", at + 1), std::string::npos) << "two headers: " << request;
  }
}

// Planted script could ask the service to keep a request (the page's data)
// where the key's owner reads it later: storing is always off.
TEST(ChatRelay, NothingIsStoredByTheServiceWhateverThePageAsks) {
  struct Case {
    const char* name;
    std::string body;
    // A string is compared byte for byte; an object is compared after parsing, so key order and
    // spacing do not matter.
    std::optional<nlohmann::json> sent;  // none: the relay refuses it; a string: the bytes as given
  };
  // The metadata here sits inside a message, not at the top level, and no store is given, so the
  // body is expected unchanged, with no store field added.
  const std::string plain = R"({"model":"gpt-4o", "messages":[{"role":"user","content":"hi","metadata":1}]})";
  const Case cases[] = {
      {"the app's own request goes out byte for byte", plain, plain},
      {"store asked for", R"({"model":"gpt-4o","messages":[],"store":true})",
       nlohmann::json{{"model", "gpt-4o"}, {"messages", nlohmann::json::array()}, {"store", false}}},
      {"metadata to find it by", R"({"model":"gpt-4o","metadata":{"t":"tok"},"store":true,"store":true})",
       nlohmann::json{{"model", "gpt-4o"}, {"store", false}}},
      {"the name escaped", R"({"st\u006fre":true,"metad\u0061ta":{"t":"tok"}})", nlohmann::json{{"store", false}}},
      {"not JSON", "store=true", std::nullopt},
      {"an array, not an object", R"([{"store":true}])", std::nullopt},
      {"trailing text", R"({"model":"gpt-4o"} {"store":true})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneConnectionServer server([&](int client, OneConnectionServer&) { send_text(client, kJsonAnswer); });
    auto store = std::make_shared<MemoryCredentialStore>();
    ASSERT_TRUE(store->set(kChatKeyName, "sk-1").ok());
    auto listener = std::make_shared<RecordingListener>();
    {
      ChatRelay relay(ChatRelayOptions{.base = server.base(), .credentials = store});
      relay.send(std::make_shared<RelayTransfer>(), c.body, listener);
      ASSERT_TRUE(listener->wait_end());
    }
    const std::string request = server.request();
    // Bodies that are not a single JSON object get a 400 with code bad-request, and no connection
    // is made.
    if (!c.sent) {
      auto own = own_answer(*listener);
      ASSERT_TRUE(own) << listener->body();
      EXPECT_EQ(own->status, 400);
      EXPECT_EQ(own->code, "bad-request");
      EXPECT_EQ(request, "");
      continue;
    }
    const std::string sent = request.substr(request.find("\r\n\r\n") + 4);
    // is_string picks the byte comparison; everything else compares parsed JSON.
    if (c.sent->is_string()) {
      EXPECT_EQ(sent, c.sent->get<std::string>());
    } else {
      EXPECT_EQ(nlohmann::json::parse(sent), *c.sent) << sent;
    }
  }
}

TEST(ChatRelay, HandsOnEachPieceAsItArrivesWithTheHeadFirst) {
  // Sends the head and the first chunk, then holds, so the first piece can only reach the listener
  // while the answer is still open.
  OneConnectionServer server([](int client, OneConnectionServer& s) {
    send_text(client,
              "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n"
              "Set-Cookie: session=1\r\nX-Request-Id: req-7\r\n\r\n" +
                  chunk("data: one\n\n"));
    s.hold();  // the second piece waits until the first was handed on
    send_text(client, chunk("data: two\n\n") + "0\r\n\r\n");
  });
  auto listener = std::make_shared<RecordingListener>();
  ChatRelay relay(ChatRelayOptions{.base = server.base(), .credentials = holding_a_key()});
  relay.send(std::make_shared<RelayTransfer>(), "{}", listener);

  // Passing this while the server is held shows the relay hands each piece on as it arrives, not
  // when the answer ends.
  ASSERT_TRUE(listener->wait_body("data: one\n\n"));
  EXPECT_FALSE(listener->ended());
  const RelayHead head = *listener->head();
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.reason, "OK");
  EXPECT_TRUE(has_header(head, "Content-Type", "text/event-stream"));
  EXPECT_TRUE(has_header(head, "X-Request-Id", "req-7"));
  // Framing, connection and cookie headers must not reach the page; the others pass through with
  // their values.
  for (const char* withheld : {"Transfer-Encoding", "Set-Cookie", "Content-Length", "Connection"})
    EXPECT_FALSE(names_header(head, withheld)) << withheld;
  // The page's JSON goes out as JSON.
  EXPECT_NE(server.request().find("\r\nContent-Type: application/json\r\n"), std::string::npos);

  // Lets the second chunk and the terminating zero-size chunk "0\r\n\r\n" go out.
  server.release();
  ASSERT_TRUE(listener->wait_end());
  EXPECT_EQ(listener->error(), "");
  EXPECT_EQ(listener->body(), "data: one\n\ndata: two\n\n");
  EXPECT_FALSE(listener->order_broken());
}

TEST(ChatRelay, ACancelClosesTheUpstreamConnectionWhileTheServiceIsSilent) {
  // After one chunk, serve returns and run drains reads, so the socket closes only when the relay
  // closes it.
  OneConnectionServer server([](int client, OneConnectionServer&) {
    send_text(client, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n" +
                          chunk("data: half\n\n"));
    // Then nothing, as a service still thinking.
  });
  auto listener = std::make_shared<RecordingListener>();
  auto transfer = std::make_shared<RelayTransfer>();
  ChatRelay relay(ChatRelayOptions{.base = server.base(), .credentials = holding_a_key()});
  relay.send(transfer, "{}", listener);
  ASSERT_TRUE(listener->wait_body("data: half\n\n"));

  transfer->cancel();
  // True only if the relay closed its end, which ends run's drain loop.
  EXPECT_TRUE(server.wait_closed());
  ASSERT_TRUE(listener->wait_end());
  EXPECT_EQ(listener->error(), "the request was cancelled");
}

TEST(ChatRelay, AnswersAreBoundedAndRedirectsNotFollowed) {
  // A mebibyte of zeros packs into a small zlib stream that expands well past the 64 KiB cap.
  const std::string zeros(1 << 20, '\0');
  // compressBound gives the worst-case output size; the buffer is then cut to the size compress2
  // reports.
  std::string packed(compressBound(zeros.size()), '\0');
  uLongf packed_size = packed.size();
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                      reinterpret_cast<const Bytef*>(zeros.data()), zeros.size(), 9),
            Z_OK);
  packed.resize(packed_size);

  struct Case {
    const char* name;
    OneConnectionServer::Serve serve;
    long status;        // of the head handed on; 0: none
    std::string error;  // part of the end's error; empty: ends well
  };
  const Case cases[] = {
      {"an answer that decodes past the cap",
       [&](int c, OneConnectionServer&) {
         send_text(c, "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: " +
                          std::to_string(packed.size()) + "\r\n\r\n" + packed);
       },
       200, "is larger than 0 MiB"},
      {"an answer that stalls",
       [](int c, OneConnectionServer&) { send_text(c, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"); }, 200,
       "Operation too slow"},
      {"a redirect is handed on, not followed",
       [](int c, OneConnectionServer&) {
         send_text(c,
                   "HTTP/1.1 307 Temporary Redirect\r\nLocation: https://example.com/v1/chat/completions\r\n"
                   "Content-Length: 0\r\n\r\n");
       },
       307, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneConnectionServer server(c.serve);
    auto listener = std::make_shared<RecordingListener>();
    ChatRelay relay(ChatRelayOptions{.base = server.base(),
                                     .credentials = holding_a_key(),
                                     .max_body_bytes = 64u << 10,
                                     .timeout_seconds = 20,
                                     .stall_seconds = 1});
    relay.send(std::make_shared<RelayTransfer>(), "{}", listener);
    ASSERT_TRUE(listener->wait_end());
    // Status 0 stands for no head handed on.
    EXPECT_EQ(listener->head() ? listener->head()->status : 0, c.status);
    if (c.error.empty()) EXPECT_EQ(listener->error(), "");
    else EXPECT_NE(listener->error().find(c.error), std::string::npos) << listener->error();
    EXPECT_FALSE(listener->order_broken());
  }
}

// The page tells a service out of reach from a refused key or a cut answer
// by the code of the relay's own answer.
TEST(ChatRelay, WithoutAnAnswerTheRelaySaysWhy) {
  struct Case {
    const char* name;
    // The factory fills the optional server when the case needs one, so the server lives through
    // the loop iteration.
    std::function<std::string(std::optional<OneConnectionServer>&)> base;
    long status;
    std::string code;
  };
  const Case cases[] = {
      {"the connection closes before an answer",
       [](auto& server) {
         // Shuts the connection right after reading the request, so no answer ever comes.
         server.emplace([](int c, OneConnectionServer&) { shutdown(c, SHUT_RDWR); });
         return server->base();
       },
       502, "unreachable"},
      {"nothing listens there",
       [](auto&) {
         // Binds to get a free loopback port, then closes without listening, so a connection there
         // is refused.
         int fd = socket(AF_INET, SOCK_STREAM, 0);
         sockaddr_in addr{};
         addr.sin_family = AF_INET;
         addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
         socklen_t len = sizeof addr;
         getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
         close(fd);
         return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/v1";
       },
       502, "refused"},
      {"the service says nothing until the time is up",
       [](auto& server) {
         // Serve waits in hold() until the server's destructor releases it, so with
         // timeout_seconds 1 the relay gives up first.
         server.emplace([](int, OneConnectionServer& s) { s.hold(); });
         return server->base();
       },
       504, "timed-out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<OneConnectionServer> server;
    const std::string base = c.base(server);
    auto listener = std::make_shared<RecordingListener>();
    {
      ChatRelay relay(ChatRelayOptions{.base = base, .credentials = holding_a_key(), .timeout_seconds = 1});
      relay.send(std::make_shared<RelayTransfer>(), "{}", listener);
      ASSERT_TRUE(listener->wait_end());
    }
    // The relay's own answer counts as a good end; the reason lies in its code, and its message
    // names the base.
    EXPECT_EQ(listener->error(), "");
    auto own = own_answer(*listener);
    ASSERT_TRUE(own) << listener->body();
    EXPECT_EQ(own->status, c.status);
    EXPECT_EQ(own->code, c.code);
    EXPECT_NE(own->message.find(base), std::string::npos) << own->message;
  }

  // The ways a machine off the network fails, which a test cannot bring about.
  const std::tuple<int, long, std::string> codes[] = {
      {CURLE_COULDNT_RESOLVE_HOST, 0, "no-network"},
      {CURLE_COULDNT_CONNECT, ENETUNREACH, "no-network"},
      {CURLE_COULDNT_CONNECT, EHOSTUNREACH, "no-network"},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, "refused"},
      {CURLE_OPERATION_TIMEDOUT, 0, "timed-out"},
      {CURLE_PEER_FAILED_VERIFICATION, 0, "secure-connection"},
      {CURLE_GOT_NOTHING, 0, "unreachable"},
  };
  for (const auto& [rc, os_errno, code] : codes) EXPECT_EQ(unanswered_code(rc, os_errno), code) << rc;
}

}  // namespace
}  // namespace ostrel::shell::testing
