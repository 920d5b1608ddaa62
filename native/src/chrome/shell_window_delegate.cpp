/*
 * Declares, once per process, a ShellWindowDelegate subclass of NSObject whose twenty methods are
 * small stubs, and hands out owned instances of it. The stubs answer YES to windowShouldClose:, NO
 * to the three drop queries, return the proposed full-screen options unchanged and clear the
 * window's delegate on windowWillClose:; the rest do nothing.
 */
#include "chrome/shell_window_delegate.hpp"

#include <cstdint>
#include <string>

namespace ostrel::chrome {
namespace {

using objc::BOOL;
using objc::id;
using objc::SEL;

BOOL allow(id, SEL, id) noexcept { return objc::YES; }
BOOL refuse(id, SEL, id) noexcept { return objc::NO; }
void nothing(id, SEL, id) noexcept {}

// The notification's object is the closing window; with its delegate cleared, later sends from
// that window find no delegate.
void window_will_close(id, SEL, id notification) noexcept {
  id window = objc::objc_msgSend<id>(notification, OSTREL_SELECTOR("object"));
  objc::objc_msgSend<void>(window, OSTREL_SELECTOR("setDelegate:"), objc::nil);
}

std::uint64_t keep_options(id, SEL, id, std::uint64_t proposed) noexcept { return proposed; }

template <class R, class... Args>
void add(objc::Class cls, const char* selector, R (*fn)(id, SEL, Args...) noexcept) {
  // The type string comes from the stub's own signature, so it matches the function pointer it is
  // registered with.
  const std::string types = objc::method_types<R, Args...>();
  if (!objc::class_addMethod(cls, objc::sel_registerName(selector), reinterpret_cast<objc::IMP>(fn),
                             types.c_str())) {
    // class_addMethod fails here only if the selector is already on the class, and the process
    // stops rather than keep a delegate that cannot answer it.
    fatal_stop(std::string("the shell's window delegate could not answer ") + selector);
  }
}

objc::Class shell_delegate_class() {
  // The static initialiser runs the declaration once; a second objc_allocateClassPair with this
  // name would return null.
  static const objc::Class cls = [] {
    objc::Class c = objc::objc_allocateClassPair(objc::objc_getClass("NSObject"), "ShellWindowDelegate", 0);
    if (c == nullptr) fatal_stop("the shell's window delegate class could not be declared");
    add(c, "windowShouldClose:", &allow);
    add(c, "windowWillClose:", &window_will_close);
    add(c, "windowDidResize:", &nothing);
    add(c, "windowDidMove:", &nothing);
    add(c, "windowDidChangeBackingProperties:", &nothing);
    add(c, "windowDidBecomeKey:", &nothing);
    add(c, "windowDidResignKey:", &nothing);
    add(c, "draggingEntered:", &refuse);
    add(c, "prepareForDragOperation:", &refuse);
    add(c, "performDragOperation:", &refuse);
    add(c, "concludeDragOperation:", &nothing);
    add(c, "draggingExited:", &nothing);
    add(c, "window:willUseFullScreenPresentationOptions:", &keep_options);
    add(c, "windowDidEnterFullScreen:", &nothing);
    add(c, "windowWillEnterFullScreen:", &nothing);
    add(c, "windowDidExitFullScreen:", &nothing);
    add(c, "windowWillExitFullScreen:", &nothing);
    add(c, "windowDidFailToEnterFullScreen:", &nothing);
    add(c, "effectiveAppearanceDidChange:", &nothing);
    add(c, "effectiveAppearanceDidChangedOnMainThread:", &nothing);
    objc::objc_registerClassPair(c);
    return c;
  }();
  return cls;
}

}  // namespace

// The instance is created from the runtime's table and wrapped in OwnedObject.
objc::OwnedObject make_shell_window_delegate() {
  return objc::OwnedObject(objc::class_createInstance(shell_delegate_class()));
}

}  // namespace ostrel::chrome
