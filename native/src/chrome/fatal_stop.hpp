#pragma once
// Ends the process at once. Used only where a broken platform layer is the
// sole cause, and inside window-delegate methods, which must never unwind
// into the window system's frames.
#include <string_view>

namespace ostrel::chrome {

[[noreturn]] void fatal_stop(std::string_view message) noexcept;

}  // namespace ostrel::chrome
