#pragma once
// The loopback address an automation session reaches a run at. WebDriver
// picks a free port, lets it go, and starts the app naming it in
// WEBKIT_INSPECTOR_SERVER; the web context listens there once it is made,
// seconds later on a busy machine. A port another socket took meanwhile (the
// app's own loopback servers, which take any free port, included) leaves the
// run unreachable, and the session waits for it for ever. So the run holds
// the address from its first moment and lets it go right before the web
// context takes it.
#include <chrono>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace ostrel::app {

class AutomationAddressHold {
 public:
  // Holds `address` ("127.0.0.1:PORT"), waiting up to `patience` while
  // another socket has it; an error names the address and why. An address of
  // another form is not held.
  static Result<AutomationAddressHold> take(const std::string& address, std::chrono::milliseconds patience);
  // Lets the address go, for the web context to listen on.
  void release() { fd_ = UniqueFd(); }
  bool held() const { return fd_.get() >= 0; }

 private:
  explicit AutomationAddressHold(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// WEBKIT_INSPECTOR_SERVER, as the automation session's driver set it.
std::optional<std::string> automation_address_from_environment();

}  // namespace ostrel::app
