#pragma once
// The call site of the window chrome: at set-up and on every theme change.
#include "core/result.hpp"
#include "shell/app.hpp"

namespace ostrel::app {

Result<void> apply_window_chrome(shell::App& app, shell::Window& window);
void on_main_window_event(shell::App& app, const shell::WindowEvent& event);

}  // namespace ostrel::app
