// The loopback proxy behind which the web view reaches listed names: the
// first line of a request it reads, and a real proxy tunnelling the listed
// "name:port" only, refusing every other name without looking it up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/unique_fd.hpp"
#include "shell/host/exact_host_proxy.hpp"

namespace ostrel::shell {
namespace {

// Each line is parsed as either CONNECT's "host:port" or an absolute http URI. Hosts come back in
// lower case, IPv6 literals stay in brackets, and a URI without a port gets 80. Lines are rejected
// for: a missing or out-of-range port, a sign or trailing characters in the port, percent escapes,
// an unclosed bracket, an empty host, a missing or non-HTTP version, userinfo, https, or a
// relative path.
TEST(ExactHostProxy, ReadsTheHostAndPortARequestAsksFor) {
  struct Case {
    const char* line;
    std::optional<std::string> authority;
  };
  const Case cases[] = {
      {"CONNECT api.ostrel.app:443 HTTP/1.1", "api.ostrel.app:443"},
      {"CONNECT API.Ostrel.APP:443 HTTP/1.1", "api.ostrel.app:443"},
      {"CONNECT [::1]:8000 HTTP/1.1", "[::1]:8000"},
      {"CONNECT [::FFFF:7F00:1]:8000 HTTP/1.0", "[::ffff:7f00:1]:8000"},
      {"GET http://localhost:8080/api/private/user HTTP/1.1", "localhost:8080"},
      {"POST http://LOCALHOST/x?y=1 HTTP/1.1", "localhost:80"},
      {"GET http://localhost:8080?x HTTP/1.1", "localhost:8080"},
      // Nothing the proxy could send anywhere.
      {"CONNECT api.ostrel.app HTTP/1.1", std::nullopt},
      {"CONNECT api.ostrel.app:0 HTTP/1.1", std::nullopt},
      {"CONNECT api.ostrel.app:65536 HTTP/1.1", std::nullopt},
      {"CONNECT api.ostrel.app:+443 HTTP/1.1", std::nullopt},
      {"CONNECT api.ostrel.app:443x HTTP/1.1", std::nullopt},
      {"CONNECT a%2eb:443 HTTP/1.1", std::nullopt},
      {"CONNECT [::1:443 HTTP/1.1", std::nullopt},
      {"CONNECT :443 HTTP/1.1", std::nullopt},
      {"CONNECT api.ostrel.app:443", std::nullopt},
      {"CONNECT api.ostrel.app:443 SPDY/3", std::nullopt},
      {"GET http://user@localhost:8080/ HTTP/1.1", std::nullopt},
      {"GET https://localhost/ HTTP/1.1", std::nullopt},
      {"GET /relative HTTP/1.1", std::nullopt},
      {"GET http:///path HTTP/1.1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(requested_authority(c.line), c.authority) << c.line;
}

// The absolute URI becomes a path: empty becomes "/", and "?q" becomes "/?q". Proxy-Connection,
// Connection and keep-alive headers are dropped, and other headers keep their order. "Connection:
// close" is appended, so the upstream closes after one answer. CONNECT, origin-form requests and a
// head without its blank line give nullopt.
TEST(ExactHostProxy, APlainRequestGoesOnInOriginFormAloneOnItsConnection) {
  struct Case {
    const char* head;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {"GET http://localhost:8080/api/private/user?x=1 HTTP/1.1\r\nHost: localhost:8080\r\n"
       "Proxy-Connection: keep-alive\r\nAuthorization: Bearer t\r\nConnection: keep-alive\r\n"
       "keep-alive: timeout=5\r\n\r\n",
       "GET /api/private/user?x=1 HTTP/1.1\r\nHost: localhost:8080\r\nAuthorization: Bearer t\r\n"
       "Connection: close\r\n\r\n"},
      {"POST http://localhost:8080 HTTP/1.1\r\nContent-Length: 2\r\n\r\n",
       "POST / HTTP/1.1\r\nContent-Length: 2\r\nConnection: close\r\n\r\n"},
      {"GET http://localhost:8080?q HTTP/1.0\r\n\r\n", "GET /?q HTTP/1.0\r\nConnection: close\r\n\r\n"},
      {"CONNECT localhost:8080 HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /path HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET http://localhost:8080/ HTTP/1.1\r\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_form_head(c.head), c.sent) << c.head;
}

// A server on 127.0.0.1 that sends back what it reads, counting connections.
class EchoServer {
 public:
  // Binding with port 0 lets the kernel choose a free loopback port, which getsockname reads back.
  // port_ is set before the accept thread starts.
  EchoServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(fd_.get(), 16);
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the listening socket makes a blocked accept4 fail, so serve returns. The echo threads
  // are joined only after the accept thread, which is the one thread that adds to echoes_. Each
  // echo thread ends when its peer closes.
  ~EchoServer() {
    stop_ = true;
    ::shutdown(fd_.get(), SHUT_RDWR);
    thread_.join();
    for (auto& t : echoes_) t.join();
  }
  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!stop_) {
      int client = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      // Each accepted connection counts once, so the tests can tell how often the proxy actually
      // reached the server.
      ++connections_;
      // Each client is echoed on its own thread, so a tunnel held open does not hold up the next
      // connection.
      echoes_.emplace_back([client] {
        char buffer[4096];
        for (;;) {
          ssize_t n = ::read(client, buffer, sizeof buffer);
          if (n <= 0) break;
          if (::write(client, buffer, static_cast<size_t>(n)) != n) break;
        }
        ::close(client);
      });
    }
  }
  UniqueFd fd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::vector<std::thread> echoes_;
};

UniqueFd connect_to(int port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // A failed connect returns an empty UniqueFd, which exchange detects through a negative get().
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return UniqueFd();
  return fd;
}

// Reads until `expected` bytes came or the peer closed (20 s at most).
std::string read_some(int fd, std::size_t expected) {
  std::string out;
  char buffer[4096];
  while (out.size() < expected) {
    pollfd p{fd, POLLIN, 0};
    // Each wait is bounded at 20 s. A timeout or end of stream stops early, so the result may be
    // shorter than expected, and the comparison in the test then fails.
    if (::poll(&p, 1, 20000) <= 0) break;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Sends `request` and reads `expected` bytes of the answer; with `closes`,
// the proxy must then close the connection.
std::string exchange(int proxy_port, const std::string& request, std::size_t expected, bool closes = false) {
  UniqueFd fd = connect_to(proxy_port);
  // Marker strings stand in for failures, so a broken connection shows up in the compared text
  // rather than as a crash.
  if (fd.get() < 0) return "<no connection>";
  if (::write(fd.get(), request.data(), request.size()) != static_cast<ssize_t>(request.size())) return "<not sent>";
  std::string answer = read_some(fd.get(), expected);
  // With `closes`, one more read must find the stream ended; any byte the proxy still sends is
  // appended as a visible marker.
  if (closes && !read_some(fd.get(), 1).empty()) answer += "<more after the answer>";
  return answer;
}

// Both answers are compared byte for byte, so the status line, headers and final blank line must
// match exactly.
const std::string kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";
const std::string kForbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

TEST(ExactHostProxy, TunnelsTheListedNamesOnlyAndLooksNothingElseUp) {
  EchoServer echo;
  std::mutex mutex;
  std::vector<std::string> looked_up;
  // Every listed name is the echo server; what is asked for is recorded.
  UpstreamAddress upstream = [&](const std::string& host, guint16 port) -> GSocketConnectable* {
    std::lock_guard lock(mutex);
    looked_up.push_back(host + ":" + std::to_string(port));
    return G_SOCKET_CONNECTABLE(g_network_address_new("127.0.0.1", static_cast<guint16>(echo.port())));
  };
  auto proxy = ExactHostProxy::start({"api.ostrel.app:443", "localhost:8080", "[::1]:8000"}, upstream);
  ASSERT_TRUE(proxy) << proxy.error();
  const int port = (*proxy)->port();
  EXPECT_EQ((*proxy)->uri(), "http://127.0.0.1:" + std::to_string(port));

  struct Case {
    const char* name;
    std::string request;
    std::string answer;  // what comes back first
  };
  const std::string plain = "GET http://localhost:8080/api/private/user HTTP/1.1\r\nHost: localhost:8080\r\n\r\n";
  // The echo server returns exactly what the proxy forwarded, so the answer to the plain request
  // is its rewritten head: origin form, plus Connection: close.
  const std::string sent = "GET /api/private/user HTTP/1.1\r\nHost: localhost:8080\r\nConnection: close\r\n\r\n";
  // Bytes sent after a CONNECT head go through the tunnel and come back after the 200 line. Every
  // variation of a listed authority must get 403: a subdomain, another port, a trailing dot, a
  // name that merely ends in the listed one, or another spelling of the address. A request in
  // origin form gets 400.
  const Case cases[] = {
      {"the listed name", "CONNECT api.ostrel.app:443 HTTP/1.1\r\nHost: api.ostrel.app:443\r\n\r\nhello",
       kEstablished + "hello"},
      {"in capitals", "CONNECT API.OSTREL.APP:443 HTTP/1.1\r\n\r\nhi", kEstablished + "hi"},
      {"a listed address", "CONNECT [::1]:8000 HTTP/1.1\r\n\r\nv6", kEstablished + "v6"},
      {"a plain request to a listed name", plain, sent},
      {"a subdomain", "CONNECT c2VjcmV0.api.ostrel.app:443 HTTP/1.1\r\n\r\n", kForbidden},
      {"a subdomain in capitals", "CONNECT C2VJCMV0.API.OSTREL.APP:443 HTTP/1.1\r\n\r\n", kForbidden},
      {"a subdomain of the name in a plain request", "GET http://c2VjcmV0.localhost:8080/ HTTP/1.1\r\n\r\n",
       kForbidden},
      {"another port", "CONNECT api.ostrel.app:8443 HTTP/1.1\r\n\r\n", kForbidden},
      {"a trailing dot", "CONNECT api.ostrel.app.:443 HTTP/1.1\r\n\r\n", kForbidden},
      {"a name ending in the listed one", "CONNECT evilapi.ostrel.app:443 HTTP/1.1\r\n\r\n", kForbidden},
      {"another spelling of a listed address", "CONNECT [0:0:0:0:0:0:0:1]:8000 HTTP/1.1\r\n\r\n", kForbidden},
      {"IPv4 behind IPv6", "CONNECT [::ffff:127.0.0.1]:443 HTTP/1.1\r\n\r\n", kForbidden},
      {"not a proxy request", "GET /api HTTP/1.1\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
  };
  for (const auto& c : cases) {
    // A case counts as refused unless it opens a tunnel or is the forwarded plain request; for
    // refused cases the proxy must also close the connection.
    const bool refused = c.answer.rfind("HTTP/1.1 200", 0) != 0 && c.answer != sent;
    EXPECT_EQ(exchange(port, c.request, c.answer.size(), refused), c.answer) << c.name;
  }
  std::lock_guard lock(mutex);
  // Only allowed requests reach the callback, in the order the cases run. The capitalised CONNECT
  // arrives lower-cased as a second "api.ostrel.app:443", and the IPv6 host arrives without
  // brackets.
  EXPECT_EQ(looked_up, (std::vector<std::string>{"api.ostrel.app:443", "api.ostrel.app:443", "::1:8000",
                                                 "localhost:8080"}));
  // Four upstream connections means one for each allowed case and none for any refused one.
  EXPECT_EQ(echo.connections(), 4);
}

// Without a stand-in the name is looked up for real: "localhost" and its
// subdomains resolve to loopback without any name server, so a subdomain let
// through would reach the server.
TEST(ExactHostProxy, ResolvesTheListedNameItselfAndNoSubdomain) {
  EchoServer echo;
  const std::string listed = "localhost:" + std::to_string(echo.port());
  // Without a callback the proxy resolves names itself; "localhost" and its subdomains resolve to
  // loopback, so a subdomain let through would reach the echo server.
  auto proxy = ExactHostProxy::start({listed});
  ASSERT_TRUE(proxy) << proxy.error();
  const std::string sub = "CONNECT aGVsbG8.localhost:" + std::to_string(echo.port()) + " HTTP/1.1\r\n\r\n";
  EXPECT_EQ(exchange((*proxy)->port(), sub, kForbidden.size(), true), kForbidden);
  EXPECT_EQ(exchange((*proxy)->port(), "CONNECT " + listed + " HTTP/1.1\r\n\r\nping", kEstablished.size() + 4),
            kEstablished + "ping");
  // The single connection is the tunnel; the refused subdomain never reached the server.
  EXPECT_EQ(echo.connections(), 1);
}

TEST(ExactHostProxy, StopsWithATunnelOpenAndAHeadHalfSent) {
  EchoServer echo;
  UpstreamAddress upstream = [&](const std::string&, guint16) -> GSocketConnectable* {
    return G_SOCKET_CONNECTABLE(g_network_address_new("127.0.0.1", static_cast<guint16>(echo.port())));
  };
  auto proxy = ExactHostProxy::start({"api.ostrel.app:443"}, upstream);
  ASSERT_TRUE(proxy) << proxy.error();
  const int port = (*proxy)->port();
  UniqueFd tunnel = connect_to(port);
  const std::string open = "CONNECT api.ostrel.app:443 HTTP/1.1\r\n\r\n";
  ASSERT_EQ(::write(tunnel.get(), open.data(), open.size()), static_cast<ssize_t>(open.size()));
  ASSERT_EQ(read_some(tunnel.get(), kEstablished.size()), kEstablished);
  UniqueFd half = connect_to(port);
  // Eleven bytes with no line end leave the proxy still waiting for the rest of this head.
  ASSERT_EQ(::write(half.get(), "CONNECT api", 11), 11);
  // This destroys the proxy through the pointer it returned, while one tunnel is open and one head
  // is still unfinished.
  proxy->reset();
  // Both are closed by the proxy as it goes.
  EXPECT_EQ(read_some(tunnel.get(), 1), "");
  EXPECT_EQ(read_some(half.get(), 1), "");
}

}  // namespace
}  // namespace ostrel::shell
