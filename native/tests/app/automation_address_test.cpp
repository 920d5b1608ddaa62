// The automation session's address is held from the first moment of a run
// until the web context listens there: nothing else can take it meanwhile.
#include "app/automation_address.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

namespace ostrel::app {
namespace {

using namespace std::chrono_literals;

// A socket bound to 127.0.0.1:`port` (0: any free one); the port it got, or -1.
int bind_loopback(UniqueFd& fd, int port) {
  fd = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) return -1;
  socklen_t length = sizeof where;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&where), &length);
  return ntohs(where.sin_port);
}

// A port that was free a moment ago, as the session's driver picks one.
int free_port() {
  UniqueFd fd;
  return bind_loopback(fd, 0);
}

TEST(AutomationAddress, NothingElseTakesItUntilItIsLetGo) {
  const int port = free_port();
  ASSERT_GT(port, 0);
  auto hold = AutomationAddressHold::take("127.0.0.1:" + std::to_string(port), 0ms);
  ASSERT_TRUE(hold.ok()) << hold.error();
  EXPECT_TRUE(hold->held());
  UniqueFd other;
  EXPECT_EQ(bind_loopback(other, port), -1);
  hold->release();
  EXPECT_EQ(bind_loopback(other, port), port);
}

TEST(AutomationAddress, WaitsForAShortHolderAndNamesALongOne) {
  UniqueFd holder;
  const int port = bind_loopback(holder, 0);
  ASSERT_GT(port, 0);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  auto refused = AutomationAddressHold::take(address, 100ms);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find(address + " is taken by another program"), std::string::npos) << refused.error();
  std::thread lets_go([&] {
    std::this_thread::sleep_for(200ms);
    holder = UniqueFd();
  });
  auto held = AutomationAddressHold::take(address, 20s);
  lets_go.join();
  ASSERT_TRUE(held.ok()) << held.error();
  EXPECT_TRUE(held->held());
}

TEST(AutomationAddress, AnAddressOfAnotherFormIsLeftToWebKit) {
  for (const char* address : {"localhost:9222", "[::1]:9222", "127.0.0.1", "127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:9x"}) {
    SCOPED_TRACE(address);
    auto hold = AutomationAddressHold::take(address, 0ms);
    ASSERT_TRUE(hold.ok()) << hold.error();
    EXPECT_FALSE(hold->held());
  }
}

}  // namespace
}  // namespace ostrel::app
