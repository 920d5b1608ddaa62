/*
 * Gives a window its title-bar chrome: it positions the standard buttons, then declares a new
 * NSObject subclass under a random name, adds four ivars and the twenty callbacks from
 * delegate_callbacks.hpp, allocates one instance, fills its ivars and makes it the window's
 * delegate. The instance keeps the window's previous delegate in super_delegate, so each call puts
 * a new delegate in front of the old one. The per-window state is handed to keep_for_process and
 * its address stored in app_box, where the callbacks can reach it.
 */
#include "chrome/traffic_light_positioner.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string_view>

#include "chrome/delegate_callbacks.hpp"
#include "chrome/delegate_forwarding.hpp"
#include "chrome/objc_message.hpp"
#include "chrome/window_state.hpp"

namespace ostrel::chrome {
namespace {

using objc::id;

// 62 characters drawn 20 times give 62^20 names, so two calls are unlikely to produce the same
// class name; a collision would stop the process at objc_allocateClassPair.
constexpr std::string_view kSuffixAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSuffixLength = 20;

// The type strings are written by hand and must match each callback's signature.
struct MethodEntry {
  const char* selector;
  objc::IMP imp;
  const char* types;
};

template <class Fn>
objc::IMP imp(Fn fn) {
  return reinterpret_cast<objc::IMP>(fn);
}

// Built once; "c@:@" marks a BOOL-returning callback taking self, _cmd and one object, "Q@:@Q" the
// one taking and returning a 64-bit option mask.
const std::array<MethodEntry, 20>& delegate_methods() {
  static const std::array<MethodEntry, 20> methods{{
      {"windowShouldClose:", imp(&on_window_should_close), "c@:@"},
      {"windowWillClose:", imp(&on_window_will_close), "v@:@"},
      {"windowDidResize:", imp(&on_window_did_resize), "v@:@"},
      {"windowDidMove:", imp(&on_window_did_move), "v@:@"},
      {"windowDidChangeBackingProperties:", imp(&on_window_did_change_backing_properties), "v@:@"},
      {"windowDidBecomeKey:", imp(&on_window_did_become_key), "v@:@"},
      {"windowDidResignKey:", imp(&on_window_did_resign_key), "v@:@"},
      {"draggingEntered:", imp(&on_dragging_entered), "c@:@"},
      {"prepareForDragOperation:", imp(&on_prepare_for_drag_operation), "c@:@"},
      {"performDragOperation:", imp(&on_perform_drag_operation), "c@:@"},
      {"concludeDragOperation:", imp(&on_conclude_drag_operation), "v@:@"},
      {"draggingExited:", imp(&on_dragging_exited), "v@:@"},
      {"window:willUseFullScreenPresentationOptions:", imp(&on_window_will_use_full_screen_presentation_options),
       "Q@:@Q"},
      {"windowDidEnterFullScreen:", imp(&on_window_did_enter_full_screen), "v@:@"},
      {"windowWillEnterFullScreen:", imp(&on_window_will_enter_full_screen), "v@:@"},
      {"windowDidExitFullScreen:", imp(&on_window_did_exit_full_screen), "v@:@"},
      {"windowWillExitFullScreen:", imp(&on_window_will_exit_full_screen), "v@:@"},
      {"windowDidFailToEnterFullScreen:", imp(&on_window_did_fail_to_enter_full_screen), "v@:@"},
      {"effectiveAppearanceDidChange:", imp(&on_effective_appearance_did_change), "v@:@"},
      {"effectiveAppearanceDidChangedOnMainThread:", imp(&on_effective_appearance_did_changed_on_main_thread),
       "v@:@"},
  }};
  return methods;
}

// Looked up once and cached, a null result included.
objc::Class base_class() {
  static const objc::Class ns_object = objc::objc_getClass("NSObject");
  return ns_object;
}

template <class T>
void write_ivar(id delegate, const char* name, T value) {
  auto written = objc::object_setIvarChecked<T>(delegate, name, value);
  // A failed write means the ivar is missing or of another type, so the process stops.
  if (!written) fatal_stop(written.error());
}

}  // namespace

std::string random_class_suffix() {
  // One generator per thread, seeded once from random_device.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kSuffixAlphabet.size() - 1);
  std::string suffix(kSuffixLength, ' ');
  for (char& c : suffix) c = kSuffixAlphabet[pick(generator)];
  return suffix;
}

std::string delegate_class_name(const std::string& label, const std::string& suffix) {
  return "windowDelegate_" + label + "_" + suffix;
}

ostrel::Result<void> setup_traffic_light_positioner(WindowHandle window) {
  // The handle is resolved twice, and each resolution fails if the window is gone or closed.
  auto first = window.ns_window();
  if (!first) return ostrel::make_error("Failed to create window handle: " + first.error());
  position_traffic_lights(*first, BUTTON_INSET_X, BUTTON_INSET_Y);

  auto second = window.ns_window();
  if (!second) {
    return ostrel::make_error("NS Window should exist to mount traffic light delegate.: " + second.error());
  }
  const id ns_window = *second;
  // Read before setDelegate: below replaces it; it becomes super_delegate.
  const id previous_delegate = objc::objc_msgSend<id>(ns_window, OSTREL_SELECTOR("delegate"));

  // The label is copied before window is moved into the state.
  const std::string label = window.label();
  auto state = std::make_unique<WindowState>(WindowState{std::move(window)});
  const std::string class_name = delegate_class_name(label, random_class_suffix());

  const objc::Class superclass = base_class();
  if (superclass == nullptr) return ostrel::make_error("Class with name NSObject could not be found");
  const objc::Class cls = objc::objc_allocateClassPair(superclass, class_name.c_str(), 0);
  // A null class here means the generated name is already taken.
  if (cls == nullptr) fatal_stop("class " + class_name + " could not be declared");

  // All four are pointer-sized and pointer-aligned on a size-0 base, so with 8-byte pointers they
  // sit at offsets 0, 8, 16 and 24.
  const bool ivars_added =
      objc::class_addIvar(cls, "window", sizeof(id), objc::kPointerLog2Alignment, "@") &&
      objc::class_addIvar(cls, "app_box", sizeof(void*), objc::kPointerLog2Alignment, "^v") &&
      objc::class_addIvar(cls, "toolbar", sizeof(id), objc::kPointerLog2Alignment, "@") &&
      objc::class_addIvar(cls, "super_delegate", sizeof(id), objc::kPointerLog2Alignment, "@");
  if (!ivars_added) fatal_stop("instance variables of " + class_name + " could not be added");
  // class_addMethod fails only on a null argument or a selector already added.
  for (const MethodEntry& method : delegate_methods()) {
    if (!objc::class_addMethod(cls, objc::sel_registerName(method.selector), method.imp, method.types)) {
      fatal_stop(std::string("method ") + method.selector + " could not be added to " + class_name);
    }
  }
  // Registered before alloc so the class is complete when its first instance exists.
  objc::objc_registerClassPair(cls);

  // alloc reaches alloc_imp through the metaclass chain and returns a zero-filled instance that
  // the runtime owns.
  const id delegate = objc::objc_msgSend<id>(objc::class_asObject(cls), OSTREL_SELECTOR("alloc"));
  // keep_for_process takes ownership, so the state outlives this call; its returned address goes
  // into app_box.
  WindowState* kept_state = keep_for_process(std::move(state));
  write_ivar<id>(delegate, "window", ns_window);
  write_ivar<void*>(delegate, "app_box", kept_state);
  write_ivar<id>(delegate, "toolbar", objc::nil);
  write_ivar<id>(delegate, "super_delegate", previous_delegate);

  // The last step, so the window never sees a delegate with unset ivars.
  objc::objc_msgSend<void>(ns_window, OSTREL_SELECTOR("setDelegate:"), delegate);
  return {};
}

}  // namespace ostrel::chrome
