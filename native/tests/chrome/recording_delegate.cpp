/*
 * Builds, once per process, an Objective-C class that answers every selector in delegate_selectors
 * and records each message into a Recorder reached through an instance variable.
 * make_recording_delegate creates an instance and stores the recorder's address in that variable.
 * Every later message looks the recorder up and appends the selector to both log and received.
 * Where the selector returns a value, the delegate answers with the recorder's configured BOOL or
 * options value.
 */
#include "recording_delegate.hpp"

namespace ostrel::chrome::testing {
namespace {

using objc::BOOL;
using objc::id;
using objc::SEL;

// Reads the raw pointer stored by make_recording_delegate, so the recorder must outlive every
// message sent to the delegate.
Recorder* recorder_of(id self) {
  return static_cast<Recorder*>(objc::object_getIvarChecked<void*>(self, "recorder").value());
}

// options defaults to 0 for selectors that carry none, so every received entry has the field set.
void record(id self, SEL cmd, id argument, std::uint64_t options = 0) {
  Recorder* r = recorder_of(self);
  r->log.emplace_back(objc::sel_getName(cmd));
  r->received.push_back(Received{objc::sel_getName(cmd), argument, options});
}

BOOL answer_bool(id self, SEL cmd, id argument) {
  record(self, cmd, argument);
  return recorder_of(self)->bool_answer;
}
void answer_nothing(id self, SEL cmd, id argument) { record(self, cmd, argument); }
// The proposed options are recorded, but the answer is options_answer, whatever was proposed.
std::uint64_t answer_options(id self, SEL cmd, id window, std::uint64_t proposed) {
  record(self, cmd, window, proposed);
  return recorder_of(self)->options_answer;
}

objc::Class recording_class() {
  static const objc::Class cls = [] {
    objc::Class c = objc::objc_allocateClassPair(objc::objc_getClass("NSObject"), "RecordingWindowDelegate", 0);
    // One pointer-sized ivar encoded "^v" (void*), matching the void* type the checked accessors
    // read and write.
    objc::class_addIvar(c, "recorder", sizeof(void*), objc::kPointerLog2Alignment, "^v");
    for (const std::string& name : delegate_selectors()) {
      SEL sel = objc::sel_registerName(name.c_str());
      // Encodings follow the return type: Q for the options selector, c for the four
      // BOOL-answering selectors, v for all the rest.
      if (name == "window:willUseFullScreenPresentationOptions:") {
        objc::class_addMethod(c, sel, reinterpret_cast<objc::IMP>(&answer_options), "Q@:@Q");
      } else if (name == "windowShouldClose:" || name == "draggingEntered:" || name == "prepareForDragOperation:" ||
                 name == "performDragOperation:") {
        objc::class_addMethod(c, sel, reinterpret_cast<objc::IMP>(&answer_bool), "c@:@");
      } else {
        objc::class_addMethod(c, sel, reinterpret_cast<objc::IMP>(&answer_nothing), "v@:@");
      }
    }
    objc::objc_registerClassPair(c);
    return c;
  }();
  return cls;
}

}  // namespace

objc::OwnedObject make_recording_delegate(Recorder& recorder) {
  // Only the recorder's address is stored; received messages are appended to the caller's
  // Recorder.
  objc::OwnedObject delegate(objc::class_createInstance(recording_class()));
  (void)objc::object_setIvarChecked<void*>(delegate.get(), "recorder", &recorder);
  return delegate;
}

const std::vector<std::string>& delegate_selectors() {
  // Built once on first use; recording_class registers methods in this order.
  static const std::vector<std::string> selectors{
      "windowShouldClose:",
      "windowWillClose:",
      "windowDidResize:",
      "windowDidMove:",
      "windowDidChangeBackingProperties:",
      "windowDidBecomeKey:",
      "windowDidResignKey:",
      "draggingEntered:",
      "prepareForDragOperation:",
      "performDragOperation:",
      "concludeDragOperation:",
      "draggingExited:",
      "window:willUseFullScreenPresentationOptions:",
      "windowDidEnterFullScreen:",
      "windowWillEnterFullScreen:",
      "windowDidExitFullScreen:",
      "windowWillExitFullScreen:",
      "windowDidFailToEnterFullScreen:",
      "effectiveAppearanceDidChange:",
      "effectiveAppearanceDidChangedOnMainThread:",
  };
  return selectors;
}

}  // namespace ostrel::chrome::testing
