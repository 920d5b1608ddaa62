// HTTP on the page's behalf: scope refusals and the request as sent,
// checked against a server on the loopback interface.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "context/permission_table.hpp"
#include "service_harness.hpp"
#include "shell/page_services/http_service.hpp"
#include "shell/page_services/memory_credential_store.hpp"
#include "shell/page_services/secrets_service.hpp"

namespace ostrel::shell::testing {
namespace {

using nlohmann::json;

// Listens on 127.0.0.1 at a port the system picks, for one connection; answers the port.
int listen_on_loopback(int& fd) {
  // The socket address is zeroed, so the port is 0 and the system assigns a free one when `bind`
  // runs.
  fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  // Reads back the port the system assigned, which the caller uses to build URLs.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // A backlog of one, since each server accepts a single connection.
  listen(fd, 1);
  return ntohs(addr.sin_port);
}

// Answers one connection with a canned response and keeps the raw request.
class OneShotServer {
 public:
  // The listening socket exists before the thread starts, so a client can connect as soon as the
  // constructor returns.
  explicit OneShotServer(std::string response) : response_(std::move(response)) {
    port_ = listen_on_loopback(fd_);
    thread_ = std::thread([this] { serve(); });
  }
  // `shutdown` and `close` make a pending `accept` fail when no client ever connected, so `serve`
  // returns and `join` does not hang.
  ~OneShotServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Joining waits until `serve` has read the whole request. The empty thread put in its place
  // keeps the destructor's `join` valid.
  std::string request() {
    thread_.join();
    thread_ = std::thread([] {});
    return request_;
  }

 private:
  // Reads until the header block ends plus the announced body. For example, with the blank line at
  // index 100 and "Content-Length: 30", it stops once 134 bytes have arrived.
  void serve() {
    int client = accept(fd_, nullptr, nullptr);
    if (client < 0) return;
    char buf[4096];
    std::size_t expected = std::string::npos;
    for (;;) {
      ssize_t n = read(client, buf, sizeof buf);
      if (n <= 0) break;
      request_.append(buf, static_cast<std::size_t>(n));
      auto end = request_.find("\r\n\r\n");
      // Headers are not complete yet, so the body length cannot be known.
      if (end == std::string::npos) continue;
      if (expected == std::string::npos) {
        std::size_t length = 0;
        auto cl = request_.find("Content-Length: ");
        // Only this exact spelling of the header is matched, and 16 is the length of
        // "Content-Length: ".
        if (cl != std::string::npos) length = std::stoul(request_.substr(cl + 16));
        // `expected` is computed once, from the first buffer that holds the end of the headers.
        expected = end + 4 + length;
      }
      if (request_.size() >= expected) break;
    }
    (void)!write(client, response_.data(), response_.size());
    // Closing after the response ends the exchange for the client.
    close(client);
  }
  int fd_;
  int port_;
  std::string response_;
  std::string request_;
  std::thread thread_;
};

class ShellHttpTest : public ServiceHarness {
 protected:
  void SetUp() override {
    ServiceHarness::SetUp();
    // The scope allows only HTTPS to the two API hosts, so any loopback URL a test uses must be
    // added to the scope or admitted separately.
    scope.allow = {{{"url", "https://api.openai.com/*"}}, {{"url", "https://api.notion.com/*"}}};
  }
};

TEST_F(ShellHttpTest, AddressesOutsideTheScopeAreRefused) {
  // Built with default options: plain HTTP to loopback is not allowed and no bases are admitted.
  HttpService http;
  const char* refused[] = {
      "https://example.com/v1/search",
      "https://api.notion.com.evil.io/v1/search",
      "https://api.notion.com@evil.io/v1/search",
      "http://api.notion.com/v1/search",  // the app sends over HTTPS only
      "https://api.openai.com",           // the pattern needs a path
      "not a url",
  };
  for (const char* url : refused) {
    auto r = call(http, "fetch", {{"method", "GET"}, {"url", url}, {"headers", json::array()}});
    EXPECT_FALSE(r.ok()) << url;
  }
  // The host is written in upper case here, but after `normalize_url` it still matches the
  // lower-case scope pattern.
  EXPECT_TRUE(scope_allows_url(scope.allow, scope.deny, normalize_url("https://API.notion.com/v1/pages/").value()));
  // The app's own scope: the notes service, nothing the chat once used.
  const auto app_scope = context::build_permission_table().command_scopes.at(3);
  const struct {
    const char* url;
    bool allowed;
  } app_cases[] = {
      {"https://api.notion.com/v1/search", true},
      {"https://api.openai.com/v1/chat/completions", false},
      {"https://api.openai.com/v1/files", false},
      {"https://api.notion.com.evil.io/v1/search", false},
  };
  for (const auto& c : app_cases) {
    EXPECT_EQ(scope_allows_url(app_scope.allow, app_scope.deny, normalize_url(c.url).value()), c.allowed) << c.url;
  }
  // A deny pattern wins over a matching allow pattern: `/v1/users` matches the notion allow entry
  // but is refused.
  EXPECT_FALSE(scope_allows_url(scope.allow, {{{"url", "https://api.notion.com/v1/users*"}}},
                                normalize_url("https://api.notion.com/v1/users").value()));
}

TEST_F(ShellHttpTest, SendsTheRequestAndReturnsTheWholeAnswer) {
  OneShotServer server(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Request-Id: 7\r\nContent-Length: 15\r\n"
      "Connection: close\r\n\r\n{\"results\":[1]}");
  // Puts the loopback server in scope, so the refusal below comes only from the scheme.
  scope.allow.push_back({{"url", server.base() + "/*"}});
  HttpService plain_refused;
  // Even with the URL in scope, plain HTTP is refused unless the loopback option is set.
  EXPECT_FALSE(call(plain_refused, "fetch", {{"method", "GET"}, {"url", server.base() + "/v1/users"}}).ok());

  HttpService http(HttpServiceOptions{.allow_plain_http_to_loopback = true, .admitted_bases = {}});
  json args = {{"method", "POST"},
               {"url", server.base() + "/v1/search"},
               {"headers", json::array({json::array({"Authorization", "Bearer key-123"}),
                                         json::array({"Notion-Version", "2022-02-22"})})},
               {"body", "{\"filter\":{\"value\":\"database\"}}"}};
  // The response body is 15 bytes, matching its Content-Length, so the client can read the whole
  // answer.
  auto answer = call(http, "fetch", args);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ((*answer)["status"], 200);
  EXPECT_EQ((*answer)["statusText"], "OK");
  EXPECT_EQ((*answer)["body"], "{\"results\":[1]}");
  const json& headers = (*answer)["headers"];
  // Headers come back as name/value pairs, not a map, so one is searched for as a two-element
  // array.
  EXPECT_NE(std::find(headers.begin(), headers.end(), json::array({"X-Request-Id", "7"})), headers.end()) << headers;

  // Waits for the server thread, so the raw request is complete before it is inspected.
  std::string request = server.request();
  EXPECT_EQ(request.rfind("POST /v1/search HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("\r\nAuthorization: Bearer key-123\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nNotion-Version: 2022-02-22\r\n"), std::string::npos);
  // Everything after the blank line must be exactly the page's body.
  EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), "{\"filter\":{\"value\":\"database\"}}");
}

TEST_F(ShellHttpTest, RedirectsAreNotFollowedOutOfTheScope) {
  // This server answers once. The 302 must reach the page unchanged instead of being followed to
  // the Location host, which is outside the scope.
  OneShotServer server("HTTP/1.1 302 Found\r\nLocation: https://example.com/\r\nContent-Length: 0\r\n\r\n");
  scope.allow.push_back({{"url", server.base() + "/*"}});
  HttpService http(HttpServiceOptions{.allow_plain_http_to_loopback = true, .admitted_bases = {}});
  auto answer = call(http, "fetch", {{"method", "GET"}, {"url", server.base() + "/v1/users"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ((*answer)["status"], 302);
}

TEST_F(ShellHttpTest, AnAdmittedBaseIsFetchedBesideTheScopeAndNothingNextToIt) {
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  // The scope has no entry for this server. Only the admitted base lets `/notion` through.
  HttpService http(HttpServiceOptions{.allow_plain_http_to_loopback = true, .admitted_bases = {server.base() + "/notion"}});
  // Each URL shares a string prefix with the base, but the match must stop at a path or port
  // boundary. For example, "5005" followed by "0" is port 50050, not 5005.
  const std::string refused[] = {
      server.base() + "/other/v1/users",
      server.base() + "/notionx/v1/users",
      server.base() + "0/notion/v1/users",  // a longer port
      "http://127.0.0.1:9/notion/v1/users",
  };
  for (const auto& url : refused) EXPECT_FALSE(call(http, "fetch", {{"method", "GET"}, {"url", url}}).ok()) << url;
  auto answer = call(http, "fetch", {{"method", "GET"}, {"url", server.base() + "/notion/v1/users"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ((*answer)["status"], 200);
  EXPECT_EQ(server.request().rfind("GET /notion/v1/users HTTP/1.1\r\n", 0), 0u);

  // A trailing slash on either the base or the URL does not change the match.
  EXPECT_TRUE(url_is_below_base("http://127.0.0.1:5005/", "http://127.0.0.1:5005"));
  EXPECT_TRUE(url_is_below_base("http://127.0.0.1:5005/v1/pages/", "http://127.0.0.1:5005/"));
  // 50051 starts with the digits of 5005 but is a different port.
  EXPECT_FALSE(url_is_below_base("http://127.0.0.1:50051/v1", "http://127.0.0.1:5005"));
}

TEST_F(ShellHttpTest, TheShellSignsRequestsToTheNotesServiceWithTheStoredKeyAndNothingElse) {
  struct Case {
    const char* name;
    const char* path;  // "/notion" is signed, "/other" only admitted
    std::optional<std::string> stored;
    json page_headers;
    std::optional<std::string> sent;  // the Authorization line's value, if any
  };
  // The notes base is signed. When a key is stored, it replaces any Authorization the page sent.
  // When nothing is stored, the page's header is dropped too. On a base that is admitted but not
  // signed, the page's own header passes unchanged.
  const Case cases[] = {
      {"signed with the stored key", "/notion/v1/users", "secret_notes_1", json::array(), "Bearer secret_notes_1"},
      {"the page's own header replaced", "/notion/v1/users", "secret_notes_1",
       json::array({json::array({"authorization", "Bearer planted"})}), "Bearer secret_notes_1"},
      {"nothing stored: no header at all", "/notion/v1/users", std::nullopt,
       json::array({json::array({"Authorization", "Bearer planted"})}), std::nullopt},
      {"elsewhere the key is never added", "/other/v1/users", "secret_notes_1",
       json::array({json::array({"Authorization", "Bearer page"})}), "Bearer page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses its own server and store, since a server answers one connection only.
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    auto store = std::make_shared<MemoryCredentialStore>();
    if (c.stored) {
      ASSERT_TRUE(store->set(kNotionKeyName, *c.stored).ok());
    }
    HttpServiceOptions options;
    options.allow_plain_http_to_loopback = true;
    options.admitted_bases = {server.base() + "/notion", server.base() + "/other"};
    options.signed_bases = {{server.base() + "/notion", kNotionKeyName}};
    options.credentials = store;
    HttpService http(options);
    auto answer = call(http, "fetch", {{"method", "GET"}, {"url", server.base() + c.path}, {"headers", c.page_headers}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    std::string request = server.request();
    std::string lower = request;
    // Lower-cased copy so that a header sent in any letter case is found.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto at = lower.find("\r\nauthorization:");
    if (!c.sent) {
      EXPECT_EQ(at, std::string::npos) << request;
      continue;
    }
    EXPECT_NE(request.find("\r\nAuthorization: " + *c.sent + "\r\n"), std::string::npos) << request;
    // Searching again past the first match makes sure exactly one Authorization line was sent.
    EXPECT_EQ(lower.find("\r\nauthorization:", at + 1), std::string::npos) << "two headers: " << request;
    if (std::string(c.path).starts_with("/other")) {
      // The stored key must not appear anywhere in a request to an unsigned base.
      EXPECT_EQ(request.find("secret_notes_1"), std::string::npos);
    }
  }
}

TEST_F(ShellHttpTest, HeaderInjectionIsRefused) {
  HttpService http(HttpServiceOptions{.allow_plain_http_to_loopback = true, .admitted_bases = {}});
  // A CR LF inside a header value would start a new header line. The request must be refused with
  // an "invalid header" error.
  scope.allow.push_back({{"url", "http://127.0.0.1:9/*"}});
  auto r = call(http, "fetch",
                {{"method", "GET"}, {"url", "http://127.0.0.1:9/x"}, {"headers", json::array({json::array({"A", "b\r\nHost: evil"})})}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("invalid header"), std::string::npos) << r.error();
}

// Serves one connection with a function of the client socket.
class ScriptedServer {
 public:
  // The port is known before the thread starts. The thread reads the request once, hands the
  // socket to `serve`, then closes it.
  explicit ScriptedServer(std::function<void(int client)> serve) {
    base_ = "http://127.0.0.1:" + std::to_string(listen_on_loopback(fd_));
    thread_ = std::thread([this, serve = std::move(serve)] {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buf[4096];
      (void)!read(client, buf, sizeof buf);  // the request
      serve(client);
      close(client);
    });
  }
  ~ScriptedServer() {
    // Set before `shutdown` and `join`, so a `serve` function looping on `stop` ends and `join`
    // returns.
    stop = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  const std::string& base() const { return base_; }
  // Polled by `serve` functions that keep the connection open until the test is done.
  std::atomic<bool> stop{false};

 private:
  int fd_;
  std::string base_;
  std::thread thread_;
};

// The client may have given up and closed first: that must fail the write, not raise SIGPIPE.
void send_text(int client, const std::string& text) { (void)!send(client, text.data(), text.size(), MSG_NOSIGNAL); }

// A request has bounds: what the body decodes to, how long the answer may
// stall, how long it may take in all. Past one, a clear error and nothing kept.
TEST_F(ShellHttpTest, AnswersAreBoundedInSizeAndTime) {
  // 1 MiB of zero bytes, which compresses to very little.
  const std::string zeros(1 << 20, '\0');
  // `compressBound` gives the largest size the compressed data can take, and the string is cut to
  // the real size afterwards.
  std::string packed(compressBound(zeros.size()), '\0');
  uLongf packed_size = packed.size();
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                      reinterpret_cast<const Bytef*>(zeros.data()), zeros.size(), 9),
            Z_OK);
  packed.resize(packed_size);
  // A body under 8 KiB on the wire that decodes to 1 MiB, well past the 64 KiB cap set below.
  ASSERT_LT(packed.size(), 8u << 10);  // a small answer on the wire

  struct Case {
    const char* name;
    std::function<void(int, ScriptedServer&)> serve;
    std::string error;  // part of the error text
    long timeout_seconds = 2;
  };
  const Case cases[] = {
      {"body that decodes past the cap",
       [&](int c, ScriptedServer&) {
         // The cap applies to the decoded size, not to Content-Length. The expected text reads "0
         // MiB" for a cap of 64 KiB.
         send_text(c, "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: " +
                          std::to_string(packed.size()) + "\r\n\r\n" + packed);
       },
       "is larger than 0 MiB"},
      {"answer that stalls",
       [](int c, ScriptedServer& s) {
         // Sends 3 of the 100 promised bytes and then nothing. The 1 s stall bound ends the
         // request, and the 9 s total timeout is long enough that the stall bound fires first.
         send_text(c, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
         while (!s.stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
       },
       "Operation too slow", 9},
      {"answer that trickles on",
       [](int c, ScriptedServer& s) {
         // At 8 bytes every 100 ms (80 bytes/s), data never stops for a full second, so the stall
         // bound does not fire. The 100000 bytes would need about 1250 s, so the 2 s total timeout
         // ends the request.
         send_text(c, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
         while (!s.stop) {
           send_text(c, "abcdefgh");
           std::this_thread::sleep_for(std::chrono::milliseconds(100));
         }
       },
       "timed out"},
  };
  for (const auto& c : cases) {
    // `self` is read only after a client connects, which happens during the fetch below, after
    // `self` has been set.
    ScriptedServer* self = nullptr;
    ScriptedServer server([&](int client) { c.serve(client, *self); });
    self = &server;
    // Replaces the scope for each case with this server's address alone.
    scope.allow = {{{"url", server.base() + "/*"}}};
    // `max_body_bytes` is 64 KiB (64 << 10 = 65536). The total timeout comes from the case, and
    // the stall bound is 1 s for every case.
    HttpService http(HttpServiceOptions{
        .allow_plain_http_to_loopback = true, .max_body_bytes = 64u << 10, .timeout_seconds = c.timeout_seconds,
        .stall_seconds = 1});
    auto r = call(http, "fetch", {{"method", "GET"}, {"url", server.base() + "/v1/pages"}});
    // Each case must fail; the text check below then tells which bound triggered.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
  }
}

}  // namespace
}  // namespace ostrel::shell::testing
