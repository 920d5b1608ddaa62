#pragma once
// When the user last clicked or pressed a key in one of the app's pages: what
// tells a link the user asked for apart from one planted script opens. The
// host records it on the main thread as trusted input events reach a page (an
// automation session's included); script can neither make such events nor
// record one itself.
#include <atomic>
#include <chrono>
#include <limits>

namespace ostrel::shell {

class UserInput {
 public:
  using Clock = std::chrono::steady_clock;

  void record(Clock::time_point at = Clock::now()) { last_.store(at.time_since_epoch().count()); }

  // True when input arrived within `window` before `now`.
  bool within(Clock::duration window, Clock::time_point now = Clock::now()) const {
    const auto last = last_.load();
    if (last == kNever) return false;
    const Clock::time_point at{Clock::duration(last)};
    return at <= now && now - at <= window;
  }

 private:
  static constexpr Clock::rep kNever = std::numeric_limits<Clock::rep>::min();
  std::atomic<Clock::rep> last_{kNever};
};

}  // namespace ostrel::shell
