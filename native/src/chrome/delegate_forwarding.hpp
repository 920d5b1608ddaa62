#pragma once
// The fifteen window-delegate methods that only pass their message on to the
// previous delegate and give its answer back. With no previous delegate they
// answer what the window system does for a window without a delegate.
#include <cstdint>

#include "chrome/objc_runtime.hpp"

namespace ostrel::chrome {

objc::BOOL on_window_should_close(objc::id self, objc::SEL cmd, objc::id window) noexcept;
void on_window_will_close(objc::id self, objc::SEL cmd, objc::id notification) noexcept;
void on_window_did_move(objc::id self, objc::SEL cmd, objc::id notification) noexcept;
void on_window_did_change_backing_properties(objc::id self, objc::SEL cmd, objc::id notification) noexcept;
void on_window_did_become_key(objc::id self, objc::SEL cmd, objc::id notification) noexcept;
void on_window_did_resign_key(objc::id self, objc::SEL cmd, objc::id notification) noexcept;
objc::BOOL on_dragging_entered(objc::id self, objc::SEL cmd, objc::id dragging_info) noexcept;
objc::BOOL on_prepare_for_drag_operation(objc::id self, objc::SEL cmd, objc::id dragging_info) noexcept;
objc::BOOL on_perform_drag_operation(objc::id self, objc::SEL cmd, objc::id dragging_info) noexcept;
void on_conclude_drag_operation(objc::id self, objc::SEL cmd, objc::id dragging_info) noexcept;
void on_dragging_exited(objc::id self, objc::SEL cmd, objc::id dragging_info) noexcept;
std::uint64_t on_window_will_use_full_screen_presentation_options(objc::id self, objc::SEL cmd, objc::id window,
                                                                  std::uint64_t proposed) noexcept;
void on_window_did_fail_to_enter_full_screen(objc::id self, objc::SEL cmd, objc::id window) noexcept;
void on_effective_appearance_did_change(objc::id self, objc::SEL cmd, objc::id object) noexcept;
void on_effective_appearance_did_changed_on_main_thread(objc::id self, objc::SEL cmd, objc::id object) noexcept;

}  // namespace ostrel::chrome
