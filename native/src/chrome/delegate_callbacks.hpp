#pragma once
// The five window-delegate methods with work of their own: a resize places
// the buttons again; each full-screen transition is broadcast to the page,
// and leaving full screen places the buttons again. Each then passes the
// message on to the previous delegate.
#include "chrome/fatal_stop.hpp"
#include "chrome/objc_message.hpp"
#include "chrome/window_state.hpp"

namespace ostrel::chrome {

// Runs `step` on the WindowState of the delegate that received the message.
template <class Step>
void with_window_state(objc::id receiver, Step&& step) noexcept {
  auto app_box = objc::object_getIvarChecked<void*>(receiver, "app_box");
  if (!app_box) fatal_stop(app_box.error());
  step(*static_cast<WindowState*>(*app_box));
}

void on_window_did_resize(objc::id self, objc::SEL cmd, objc::id notification) noexcept;
void on_window_did_enter_full_screen(objc::id self, objc::SEL cmd, objc::id notification) noexcept;
void on_window_will_enter_full_screen(objc::id self, objc::SEL cmd, objc::id notification) noexcept;
void on_window_did_exit_full_screen(objc::id self, objc::SEL cmd, objc::id notification) noexcept;
void on_window_will_exit_full_screen(objc::id self, objc::SEL cmd, objc::id notification) noexcept;

}  // namespace ostrel::chrome
