// The web view's network layer: the hosts that go direct, the names the proxy
// lets through, and the port every host is sent to when the proxy cannot run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "shell/host/network_gate.hpp"

namespace ostrel::shell {
namespace {

// Addresses go direct, on their port only; names go to the proxy, which
// lets through exactly the listed name and port.
TEST(NetworkGate, AddressesGoDirectAndNamesToTheProxyEachOnItsPort) {
  struct Case {
    const char* origin;
    std::vector<std::string> direct, named;
  };
  const Case cases[] = {
      {"https://api.ostrel.app", {}, {"api.ostrel.app:443"}},
      {"http://staging.example.com", {}, {"staging.example.com:80"}},
      {"HTTPS://API.Ostrel.App:8443", {}, {"api.ostrel.app:8443"}},
      {"http://localhost:8000", {}, {"localhost:8000"}},
      {"http://127.0.0.1:41234", {"127.0.0.1:41234"}, {}},
      {"https://[::1]", {"[::1]:443"}, {}},
      {"http://[::1]:8000", {"[::1]:8000"}, {}},
      // Not origins: nothing goes anywhere for them.
      {"asset:", {}, {}},
      {"ftp://files.example", {}, {}},
      {"https://a.example/path", {}, {}},
      {"https://user@a.example", {}, {}},
      {"https://", {}, {}},
      {"api.example.com", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(direct_hosts({c.origin}), c.direct) << c.origin;
    EXPECT_EQ(named_hosts({c.origin}), c.named) << c.origin;
  }
  const std::vector<std::string> both = {"https://api.ostrel.app", "http://127.0.0.1:9"};
  EXPECT_EQ(direct_hosts(both), (std::vector<std::string>{"127.0.0.1:9"}));
  EXPECT_EQ(named_hosts(both), (std::vector<std::string>{"api.ostrel.app:443"}));
}

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int error = rc == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

int bind_to(int port, bool reuse) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int error = rc == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

TEST(NetworkGate, TheRefusingPortRefusesEveryConnectionAndCannotBeTaken) {
  auto opened = RefusingPort::open();
  ASSERT_TRUE(opened) << opened.error();
  std::optional<RefusingPort> refusing = std::move(*opened);
  const int port = refusing->port();
  ASSERT_GT(port, 0);
  EXPECT_EQ(refusing_proxy_uri(refusing), "http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(connect_to(port), ECONNREFUSED);
  // Another program cannot listen there in its place, asking for reuse or not.
  EXPECT_EQ(bind_to(port, false), EADDRINUSE);
  EXPECT_EQ(bind_to(port, true), EADDRINUSE);
  EXPECT_EQ(connect_to(port), ECONNREFUSED);
  // Without one, the proxy is a name that never resolves.
  EXPECT_EQ(refusing_proxy_uri(std::nullopt), "http://refused.invalid:1");
}

}  // namespace
}  // namespace ostrel::shell
