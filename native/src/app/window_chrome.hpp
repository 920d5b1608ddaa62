#pragma once
// The call site of the window chrome: at set-up and on every theme change.
#include <memory>

#include "base/result.hpp"
#include "chrome/window_model.hpp"
#include "shell/host/app.hpp"

namespace ostrel::app {

// Backs the chrome's window model with window `main`; keep it while the window lives.
std::shared_ptr<chrome::WindowModel> attach_window_chrome(shell::App& app, shell::Window& window);
Result<void> apply_window_chrome(const std::shared_ptr<chrome::WindowModel>& model);
// Re-applies the chrome on a theme change; a failure is logged, never fatal.
void on_main_window_event(const std::shared_ptr<chrome::WindowModel>& model, const shell::WindowEvent& event);

}  // namespace ostrel::app
