/*
 * Keeps each installed delegate's WindowState alive until the process ends, and reads a delegate's
 * previous delegate, stopping the process when the variable is missing.
 */
#include "chrome/window_state.hpp"

#include <mutex>
#include <vector>

#include "chrome/fatal_stop.hpp"
#include "chrome/objc_message.hpp"

namespace ostrel::chrome {

// The returned pointer stays valid because the vector holds unique_ptrs: growth moves the owning
// pointers, not the WindowState objects, and nothing is ever removed.
WindowState* keep_for_process(std::unique_ptr<WindowState> state) {
  static std::mutex mutex;
  static std::vector<std::unique_ptr<WindowState>> kept;
  std::lock_guard lock(mutex);
  kept.push_back(std::move(state));
  return kept.back().get();
}

objc::id super_delegate_of(objc::id delegate) noexcept {
  auto previous = objc::object_getIvarChecked<objc::id>(delegate, "super_delegate");
  if (!previous) fatal_stop(previous.error());
  return *previous;
}

}  // namespace ostrel::chrome
