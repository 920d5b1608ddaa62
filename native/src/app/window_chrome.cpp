/*
 * Backs the chrome's window model with the main window and applies the traffic-light positioner
 * through it. The positioner is applied again whenever the window reports a theme change.
 */
#include "app/window_chrome.hpp"

#include "chrome/gtk_window_backing.hpp"
#include "chrome/traffic_light_positioner.hpp"
#include "logging/tracing.hpp"

namespace ostrel::app {

std::shared_ptr<chrome::WindowModel> attach_window_chrome(shell::App& app, shell::Window& window) {
  auto handle = app.handle();
  // The emitter holds a copy of the app handle, not a reference to `app`.
  return chrome::attach_gtk_window(
      window.window, window.titlebar_layer,
      [handle](const std::string& event, const nlohmann::json& payload) { return handle->emit(event, payload); },
      window.label);
}

Result<void> apply_window_chrome(const std::shared_ptr<chrome::WindowModel>& model) {
  return chrome::setup_traffic_light_positioner(model->handle());
}

void on_main_window_event(const std::shared_ptr<chrome::WindowModel>& model, const shell::WindowEvent& event) {
  // Every other window event kind is ignored.
  if (event.kind != shell::WindowEventKind::ThemeChanged) return;
  if (auto r = apply_window_chrome(model); !r) {
    logging::error("noteloom", "could not re-apply the window chrome", {{"error", r.error()}});
  }
}

}  // namespace ostrel::app
