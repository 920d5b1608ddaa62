#pragma once
// What one installed delegate carries for its window: its own copy of the
// window handle. Each installation makes one and it lives until the process
// ends, because the delegate that points at it is never released either.
#include <memory>

#include "chrome/objc_runtime.hpp"
#include "chrome/window_handle.hpp"

namespace ostrel::chrome {

struct WindowState {
  WindowHandle window;
};

WindowState* keep_for_process(std::unique_ptr<WindowState> state);

// The delegate's previous delegate ("super_delegate"); a class without that
// variable is a programming error and stops the process.
objc::id super_delegate_of(objc::id delegate) noexcept;

}  // namespace ostrel::chrome
