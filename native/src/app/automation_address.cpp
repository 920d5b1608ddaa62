/*
 * Parses an "IPv4:port" address and binds a socket to it, keeping that descriptor as the hold so
 * the port stays reserved until release(). A bind that meets EADDRINUSE is retried every 50 ms
 * until the patience runs out. An address in any other form gives an empty hold whose held() is
 * false, and is not reported as an error.
 */
#include "app/automation_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace ostrel::app {

Result<AutomationAddressHold> AutomationAddressHold::take(const std::string& address,
                                                          std::chrono::milliseconds patience) {
  const auto colon = address.rfind(':');
  sockaddr_in where{};
  where.sin_family = AF_INET;
  char* end = nullptr;
  // With no colon the port is -1 and end stays null, but the port <= 0 test short-circuits before
  // *end is read. Trailing text such as "4444x" leaves end on 'x', so the address is refused.
  const long port = colon == std::string::npos ? -1 : std::strtol(address.c_str() + colon + 1, &end, 10);
  // Only an IPv4 address and port is held; WebKit reads any other form as it can.
  if (port <= 0 || port > 65535 || *end != '\0' ||
      ::inet_pton(AF_INET, address.substr(0, colon).c_str(), &where.sin_addr) != 1) {
    return AutomationAddressHold(UniqueFd());
  }
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  // The deadline is fixed once, before the loop. A patience of 1000 ms therefore allows about 20
  // attempts of 50 ms each.
  const auto give_up = std::chrono::steady_clock::now() + patience;
  for (;;) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return make_error(std::string("cannot make a socket: ") + std::strerror(errno));
    // Bound without SO_REUSEADDR and not listening: no other socket can take the port meanwhile.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&where), sizeof where) == 0) return AutomationAddressHold(std::move(fd));
    const int error = errno;
    // Any error other than EADDRINUSE fails at once, without waiting out the patience.
    if (error != EADDRINUSE || std::chrono::steady_clock::now() >= give_up) {
      return make_error("the automation session's address " + address + " is taken by another program (" +
                        std::strerror(error) + "); the session cannot reach this run: start it again");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::optional<std::string> automation_address_from_environment() {
  const char* address = std::getenv("WEBKIT_INSPECTOR_SERVER");
  // An empty variable counts as unset.
  if (!address || !*address) return std::nullopt;
  return std::string(address);
}

}  // namespace ostrel::app
