/*
 * Implements the window-delegate methods that do work before passing the message on. Each looks up
 * the delegate's WindowState through with_window_state and does its own step there: placing the
 * traffic-light buttons, broadcasting a full-screen event, or both. Only then does it forward the
 * same notification to the previous delegate. These methods are noexcept, so failures that cannot
 * be returned stop the process instead.
 */
#include "chrome/delegate_callbacks.hpp"

#include "chrome/position_traffic_lights.hpp"
#include "logging/tracing.hpp"

namespace ostrel::chrome {
namespace {

using objc::id;
using objc::SEL;

// The window's native handle is needed to place the buttons; without it the process stops rather
// than return an error from a delegate method.
void place_buttons(WindowState& state) {
  auto window = state.window.ns_window();
  if (!window) fatal_stop("NS window should exist on state to handle resize: " + window.error());
  position_traffic_lights(*window, BUTTON_INSET_X, BUTTON_INSET_Y);
}

// A broadcast that fails is an ordinary failure: it is logged, and the
// message still goes on so the shell's delegate never misses it.
void broadcast(WindowState& state, const char* event) {
  auto sent = state.window.emit(event, nullptr);
  if (!sent) {
    logging::error("noteloom::traffic_light_positioner", "Failed to emit event",
                   {{"event", event}, {"error", sent.error()}});
  }
}

// The previous delegate must implement `selector` with matching types, or the typed send stops the
// process.
void forward(id self, SEL selector, id notification) noexcept {
  objc::objc_msgSend<void>(super_delegate_of(self), selector, notification);
}

}  // namespace

void on_window_did_resize(id self, SEL, id notification) noexcept {
  with_window_state(self, [](WindowState& state) { place_buttons(state); });
  forward(self, OSTREL_SELECTOR("windowDidResize:"), notification);
}

void on_window_did_enter_full_screen(id self, SEL, id notification) noexcept {
  with_window_state(self, [](WindowState& state) { broadcast(state, "did-enter-fullscreen"); });
  forward(self, OSTREL_SELECTOR("windowDidEnterFullScreen:"), notification);
}

void on_window_will_enter_full_screen(id self, SEL, id notification) noexcept {
  with_window_state(self, [](WindowState& state) { broadcast(state, "will-enter-fullscreen"); });
  forward(self, OSTREL_SELECTOR("windowWillEnterFullScreen:"), notification);
}

// Broadcasts first and places the buttons second, both before the previous delegate sees the
// message.
void on_window_did_exit_full_screen(id self, SEL, id notification) noexcept {
  with_window_state(self, [](WindowState& state) {
    broadcast(state, "did-exit-fullscreen");
    place_buttons(state);
  });
  forward(self, OSTREL_SELECTOR("windowDidExitFullScreen:"), notification);
}

void on_window_will_exit_full_screen(id self, SEL, id notification) noexcept {
  with_window_state(self, [](WindowState& state) { broadcast(state, "will-exit-fullscreen"); });
  forward(self, OSTREL_SELECTOR("windowWillExitFullScreen:"), notification);
}

}  // namespace ostrel::chrome
