#include "app/window_chrome.hpp"

#include "logging/tracing.hpp"

namespace ostrel::app {

Result<void> apply_window_chrome(shell::App&, shell::Window&) {
  // Button placement and the window delegate arrive with the window chrome.
  return {};
}

void on_main_window_event(shell::App& app, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::ThemeChanged) return;
  shell::Window* main = app.window("main");
  if (!main) return;
  if (auto r = apply_window_chrome(app, *main); !r) {
    logging::error("noteloom", "could not re-apply the window chrome", {{"error", r.error()}});
  }
}

}  // namespace ostrel::app
