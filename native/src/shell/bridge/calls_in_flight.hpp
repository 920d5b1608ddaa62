#pragma once
// The bytes of the page's calls between their arrival and their answer. A
// call is taken only while all of them together stay within a bound, so
// many large calls sent at once cannot take the shell's memory; a refused
// one is answered at once and never read.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/bridge/router.hpp"

namespace ostrel::shell {

// Four of the largest calls: the page's own client keeps its calls in flight
// within a quarter of this in UTF-16 units and more (80 Mi), which in UTF-8
// stays within it whatever the characters.
inline constexpr std::size_t kMaxCallsInFlightBytes = 4 * kMaxCallBytes;

// The refusal of a call that would pass the bound.
std::string calls_in_flight_too_large(std::size_t bound = kMaxCallsInFlightBytes);

class CallsInFlight {
  struct State {
    std::mutex m;
    std::size_t taken = 0;
    std::size_t bound = 0;
  };

 public:
  // Bytes of the bound held for one call until it is released or destroyed;
  // any thread. It may outlive the CallsInFlight it came from.
  class Share {
   public:
    Share() = default;
    Share(Share&& other) noexcept;
    Share& operator=(Share&& other) noexcept;
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share() { release(); }

    // Holds `bytes` instead; false, holding what it held, when the growth
    // would pass the bound.
    bool resize(std::size_t bytes);
    void release();
    std::size_t bytes() const { return bytes_; }

   private:
    friend class CallsInFlight;
    Share(std::shared_ptr<State> state, std::size_t bytes) : state_(std::move(state)), bytes_(bytes) {}
    std::shared_ptr<State> state_;
    std::size_t bytes_ = 0;
  };

  explicit CallsInFlight(std::size_t bound = kMaxCallsInFlightBytes);
  // A share of `bytes`; none when the calls in flight would pass the bound.
  std::optional<Share> take(std::size_t bytes);
  std::size_t taken() const;
  std::size_t bound() const { return state_->bound; }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace ostrel::shell
