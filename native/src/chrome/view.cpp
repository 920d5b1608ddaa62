/*
 * Implements View, which pairs a frame and a place in a view tree with an instance of a runtime
 * class named NSView. The class's one ivar holds the View's address, and its four methods read it
 * back to forward frame, setFrame:, setFrameOrigin: and superview to the C++ object, so messages
 * sent to object() act on the View. Every frame change runs the registered observers in order.
 */
#include "chrome/view.hpp"

#include <algorithm>

namespace ostrel::chrome {
namespace {

using objc::id;
using objc::SEL;

constexpr const char* kModelIvar = "view_model";

// The process stops if the ivar cannot be read.
View* model_of(id self) {
  auto address = objc::object_getIvarChecked<void*>(self, kModelIvar);
  if (!address) fatal_stop(address.error());
  return static_cast<View*>(*address);
}

Rect frame_imp(id self, SEL) { return model_of(self)->frame(); }
void set_frame_imp(id self, SEL, Rect frame) { model_of(self)->set_frame(frame); }
void set_frame_origin_imp(id self, SEL, Point origin) { model_of(self)->set_frame_origin(origin); }
id superview_imp(id self, SEL) {
  View* parent = model_of(self)->superview();
  // Returns the parent's runtime object rather than the View, so the sender can keep messaging it.
  return parent ? parent->object() : objc::nil;
}

template <class Fn>
void add_method(objc::Class cls, const char* selector, Fn fn, const std::string& types) {
  if (!objc::class_addMethod(cls, objc::sel_registerName(selector), reinterpret_cast<objc::IMP>(fn),
                             types.c_str())) {
    fatal_stop(std::string("could not add ") + selector + " to the view class");
  }
}

objc::Class view_class() {
  // Declared once per process; a second declaration under the same name would fail.
  static const objc::Class cls = [] {
    objc::Class c = objc::objc_allocateClassPair(objc::objc_getClass("NSObject"), "NSView", 0);
    if (c == nullptr) fatal_stop("the view class could not be declared");
    if (!objc::class_addIvar(c, kModelIvar, sizeof(void*), objc::kPointerLog2Alignment, "^v")) fatal_stop("the view class lacks its model");
    add_method(c, "frame", &frame_imp, objc::method_types<Rect>());
    add_method(c, "setFrame:", &set_frame_imp, objc::method_types<void, Rect>());
    add_method(c, "setFrameOrigin:", &set_frame_origin_imp, objc::method_types<void, Point>());
    add_method(c, "superview", &superview_imp, objc::method_types<id>());
    objc::objc_registerClassPair(c);
    return c;
  }();
  return cls;
}

}  // namespace

// Copying is deleted and no move is declared, so the address stored in the ivar stays this View's
// for its whole life.
View::View(Rect frame) : frame_(frame), object_(objc::class_createInstance(view_class())) {
  if (!objc::object_setIvarChecked<void*>(object_.get(), kModelIvar, this)) fatal_stop("view model not stored");
}

// Unlinks both ways so neither the parent nor any child keeps a pointer to the destroyed View.
View::~View() {
  if (superview_ != nullptr) {
    auto& siblings = superview_->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  for (View* child : subviews_) child->superview_ = nullptr;
}

void View::set_frame(Rect frame) {
  frame_ = frame;
  frame_changed();
}

void View::set_frame_origin(Point origin) {
  frame_.origin = origin;
  frame_changed();
}

void View::add_subview(View& child) {
  child.superview_ = this;
  subviews_.push_back(&child);
}

void View::add_frame_observer(FrameObserver observer) { observers_.push_back(std::move(observer)); }

void View::frame_changed() {
  // Observers may add observers (a backing attaching late); iterate by index.
  for (std::size_t i = 0; i < observers_.size(); ++i) {
    // Copied before the call, since an observer that adds one may reallocate the vector.
    FrameObserver observer = observers_[i];
    observer(*this);
  }
}

}  // namespace ostrel::chrome
