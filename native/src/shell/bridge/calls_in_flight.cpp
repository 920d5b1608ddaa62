/*
 * Keeps one byte budget shared by the page's pending calls. take grants a Share only when the
 * bytes fit in what is left of the bound, resize moves a Share up or down, and release or
 * destruction gives its bytes back. All counts live in a State behind a shared_ptr and mutex, so
 * Shares work from any thread and after their CallsInFlight is gone.
 */
#include "shell/bridge/calls_in_flight.hpp"

#include <utility>

namespace ostrel::shell {

std::string calls_in_flight_too_large(std::size_t bound) {
  // bound >> 20 rounds down to whole MiB: a bound of 3 MiB plus one byte reads as 3.
  return "too many calls at once: calls waiting for their answers may take at most " + std::to_string(bound >> 20) +
         " MiB together; send again once earlier calls are answered";
}

CallsInFlight::CallsInFlight(std::size_t bound) : state_(std::make_shared<State>()) { state_->bound = bound; }

std::optional<CallsInFlight::Share> CallsInFlight::take(std::size_t bytes) {
  std::lock_guard lock(state_->m);
  // Compares against the room left rather than taken + bytes, so the sum cannot overflow; taken
  // never exceeds bound, so the subtraction never wraps.
  if (bytes > state_->bound - state_->taken) return std::nullopt;
  state_->taken += bytes;
  return Share(state_, bytes);
}

std::size_t CallsInFlight::taken() const {
  std::lock_guard lock(state_->m);
  return state_->taken;
}

CallsInFlight::Share::Share(Share&& other) noexcept
    : state_(std::move(other.state_)), bytes_(std::exchange(other.bytes_, 0)) {}

CallsInFlight::Share& CallsInFlight::Share::operator=(Share&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

bool CallsInFlight::Share::resize(std::size_t bytes) {
  if (!state_) return false;
  std::lock_guard lock(state_->m);
  // A shrink always succeeds; a growth is checked only for the extra bytes.
  if (bytes > bytes_ && bytes - bytes_ > state_->bound - state_->taken) return false;
  state_->taken = state_->taken - bytes_ + bytes;
  bytes_ = bytes;
  return true;
}

void CallsInFlight::Share::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->m);
    state_->taken -= bytes_;
  }
  // Clearing state_ makes a second release, or the destructor after a move, do nothing.
  state_.reset();
  bytes_ = 0;
}

}  // namespace ostrel::shell
