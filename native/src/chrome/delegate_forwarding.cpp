/*
 * Holds the window-delegate methods that do nothing themselves: each passes its argument to the
 * delegate found by super_delegate_of and returns that delegate's answer. Void messages go through
 * forward, where a missing previous delegate makes the send a no-op. BOOL messages go through
 * forward_or, which takes a fallback chosen per message. The presentation-options message returns
 * the proposed value unchanged. A previous delegate that lacks the method, or registered it with
 * other types, stops the process in the typed send.
 */
#include "chrome/delegate_forwarding.hpp"

#include "chrome/objc_message.hpp"
#include "chrome/window_state.hpp"

namespace ostrel::chrome {
namespace {

using objc::BOOL;
using objc::id;
using objc::SEL;

// Sent as "v@:@", so the previous delegate's method must be registered with exactly those types.
void forward(id self, SEL selector, id argument) noexcept {
  objc::objc_msgSend<void>(super_delegate_of(self), selector, argument);
}

// With no previous delegate, answer as for a window without a delegate
// rather than the zero of a message to nil: a NO here would keep the window
// from ever closing.
BOOL forward_or(BOOL fallback, id self, SEL selector, id argument) noexcept {
  id previous = super_delegate_of(self);
  if (previous == objc::nil) return fallback;
  return objc::objc_msgSend<BOOL>(previous, selector, argument);
}

}  // namespace

// YES when there is no previous delegate, so such a window can still close.
BOOL on_window_should_close(id self, SEL, id window) noexcept {
  return forward_or(objc::YES, self, OSTREL_SELECTOR("windowShouldClose:"), window);
}

void on_window_will_close(id self, SEL, id notification) noexcept {
  forward(self, OSTREL_SELECTOR("windowWillClose:"), notification);
}

void on_window_did_move(id self, SEL, id notification) noexcept {
  forward(self, OSTREL_SELECTOR("windowDidMove:"), notification);
}

void on_window_did_change_backing_properties(id self, SEL, id notification) noexcept {
  forward(self, OSTREL_SELECTOR("windowDidChangeBackingProperties:"), notification);
}

void on_window_did_become_key(id self, SEL, id notification) noexcept {
  forward(self, OSTREL_SELECTOR("windowDidBecomeKey:"), notification);
}

void on_window_did_resign_key(id self, SEL, id notification) noexcept {
  forward(self, OSTREL_SELECTOR("windowDidResignKey:"), notification);
}

// With no previous delegate, the drag is refused.
BOOL on_dragging_entered(id self, SEL, id dragging_info) noexcept {
  return forward_or(objc::NO, self, OSTREL_SELECTOR("draggingEntered:"), dragging_info);
}

BOOL on_prepare_for_drag_operation(id self, SEL, id dragging_info) noexcept {
  return forward_or(objc::NO, self, OSTREL_SELECTOR("prepareForDragOperation:"), dragging_info);
}

BOOL on_perform_drag_operation(id self, SEL, id dragging_info) noexcept {
  return forward_or(objc::NO, self, OSTREL_SELECTOR("performDragOperation:"), dragging_info);
}

void on_conclude_drag_operation(id self, SEL, id dragging_info) noexcept {
  forward(self, OSTREL_SELECTOR("concludeDragOperation:"), dragging_info);
}

void on_dragging_exited(id self, SEL, id dragging_info) noexcept {
  forward(self, OSTREL_SELECTOR("draggingExited:"), dragging_info);
}

// Sent as "Q@:@Q". With no previous delegate, the window keeps the options the window system
// proposed.
std::uint64_t on_window_will_use_full_screen_presentation_options(id self, SEL, id window,
                                                                  std::uint64_t proposed) noexcept {
  id previous = super_delegate_of(self);
  if (previous == objc::nil) return proposed;
  return objc::objc_msgSend<std::uint64_t>(
      previous, OSTREL_SELECTOR("window:willUseFullScreenPresentationOptions:"), window, proposed);
}

void on_window_did_fail_to_enter_full_screen(id self, SEL, id window) noexcept {
  forward(self, OSTREL_SELECTOR("windowDidFailToEnterFullScreen:"), window);
}

void on_effective_appearance_did_change(id self, SEL, id object) noexcept {
  forward(self, OSTREL_SELECTOR("effectiveAppearanceDidChange:"), object);
}

// The selector is used exactly as spelled; it must match the name the previous delegate
// registered.
void on_effective_appearance_did_changed_on_main_thread(id self, SEL, id object) noexcept {
  forward(self, OSTREL_SELECTOR("effectiveAppearanceDidChangedOnMainThread:"), object);
}

}  // namespace ostrel::chrome
