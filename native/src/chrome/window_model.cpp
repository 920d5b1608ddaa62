/*
 * Implements WindowModel, which keeps a window's frame, its title-bar view tree, three buttons and
 * full-screen state, and exposes them through a runtime object of class NSWindow answering
 * standardWindowButton:, frame, delegate and setDelegate:. Platform events such as resizes,
 * full-screen requests and changes, and closing update that state and are reported to the current
 * delegate as window notifications, so any chain installed through setDelegate: receives them. The
 * delegate starts as the shell's own, which the model owns.
 */
#include "chrome/window_model.hpp"

#include "chrome/notification.hpp"
#include "chrome/shell_window_delegate.hpp"
#include "logging/tracing.hpp"

namespace ostrel::chrome {
namespace {

using objc::id;
using objc::SEL;

constexpr const char* kLogTarget = "noteloom::traffic_light_positioner";
constexpr const char* kModelIvar = "window_model";

WindowModel* model_of(id self) {
  auto address = objc::object_getIvarChecked<void*>(self, kModelIvar);
  if (!address) fatal_stop(address.error());
  return static_cast<WindowModel*>(*address);
}

id standard_window_button_imp(id self, SEL, std::uint64_t kind) {
  // Kinds above Zoom answer nil.
  if (kind > static_cast<std::uint64_t>(ButtonKind::Zoom)) return objc::nil;
  return model_of(self)->button(static_cast<ButtonKind>(kind)).object();
}
Rect frame_imp(id self, SEL) { return model_of(self)->frame(); }
id delegate_imp(id self, SEL) { return model_of(self)->delegate(); }
void set_delegate_imp(id self, SEL, id delegate) { model_of(self)->set_delegate(delegate); }

template <class Fn>
void add_method(objc::Class cls, const char* selector, Fn fn, const std::string& types) {
  if (!objc::class_addMethod(cls, objc::sel_registerName(selector), reinterpret_cast<objc::IMP>(fn),
                             types.c_str())) {
    fatal_stop(std::string("could not add ") + selector + " to the window class");
  }
}

// Declared once per process, with the model's address as its only ivar.
objc::Class window_class() {
  static const objc::Class cls = [] {
    objc::Class c = objc::objc_allocateClassPair(objc::objc_getClass("NSObject"), "NSWindow", 0);
    if (c == nullptr) fatal_stop("the window class could not be declared");
    if (!objc::class_addIvar(c, kModelIvar, sizeof(void*), objc::kPointerLog2Alignment, "^v")) {
      fatal_stop("the window class lacks its model");
    }
    add_method(c, "standardWindowButton:", &standard_window_button_imp, objc::method_types<id, std::uint64_t>());
    add_method(c, "frame", &frame_imp, objc::method_types<Rect>());
    add_method(c, "delegate", &delegate_imp, objc::method_types<id>());
    add_method(c, "setDelegate:", &set_delegate_imp, objc::method_types<void, id>());
    objc::objc_registerClassPair(c);
    return c;
  }();
  return cls;
}

}  // namespace

// Returns a shared_ptr so handle() can use weak_from_this.
std::shared_ptr<WindowModel> WindowModel::create(std::string label, Size size, EventEmitter emitter) {
  return std::shared_ptr<WindowModel>(new WindowModel(std::move(label), size, std::move(emitter)));
}

// The container starts at y = height - kInitialTitleBarHeight, along the top edge, since resized
// keeps it there by moving origin.y with the height.
WindowModel::WindowModel(std::string label, Size size, EventEmitter emitter)
    : label_(std::move(label)),
      frame_{Point{0.0, 0.0}, size},
      emitter_(std::move(emitter)),
      frame_view_(Rect{Point{0.0, 0.0}, size}),
      container_(Rect{Point{0.0, size.height - kInitialTitleBarHeight}, Size{size.width, kInitialTitleBarHeight}}),
      title_bar_view_(Rect{Point{0.0, 0.0}, Size{size.width, kInitialTitleBarHeight}}),
      window_object_(objc::class_createInstance(window_class())),
      shell_delegate_(make_shell_window_delegate()) {
  if (!objc::object_setIvarChecked<void*>(window_object_.get(), kModelIvar, this)) {
    fatal_stop("window model not stored");
  }
  frame_view_.add_subview(container_);
  container_.add_subview(title_bar_view_);
  // Buttons start vertically centred; a bar 28 high and buttons 14 high would give y 7.
  const double button_y = (kInitialTitleBarHeight - kButtonSize.height) / 2.0;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const double x = kInitialButtonX + static_cast<double>(i) * kInitialButtonSpacing;
    buttons_[i] = std::make_unique<View>(Rect{Point{x, button_y}, kButtonSize});
    title_bar_view_.add_subview(*buttons_[i]);
  }
  // The title-bar view fills its container and keeps the buttons centred
  // vertically, whatever height the container is given.
  container_.add_frame_observer([this](const View& container) { relayout_title_bar(container); });
  // setDelegate: may replace this, while shell_delegate_ keeps the shell's instance owned.
  delegate_ = shell_delegate_.get();
}

// The platform is released first, before any member is destroyed.
WindowModel::~WindowModel() { platform_.reset(); }

WindowHandle WindowModel::handle() { return WindowHandle(weak_from_this(), label_); }

ostrel::Result<void> WindowModel::emit(const std::string& event, const nlohmann::json& payload) const {
  if (!emitter_) return ostrel::make_error("window " + label_ + " has no event emitter");
  // An exception from the emitter becomes an error result instead of leaving emit.
  try {
    return emitter_(event, payload);
  } catch (const std::exception& e) {
    return ostrel::make_error(e.what());
  }
}

void WindowModel::set_platform(std::unique_ptr<WindowPlatform> platform) { platform_ = std::move(platform); }

// Runs as the container's frame observer: the title-bar view takes the container's size at origin
// 0 and each button is re-centred, so a container grown to 38 with 14-high buttons puts them at y
// 12.
void WindowModel::relayout_title_bar(const View& container) {
  const Size size = container.frame().size;
  title_bar_view_.set_frame(Rect{Point{0.0, 0.0}, size});
  for (auto& button : buttons_) {
    const Rect f = button->frame();
    button->set_frame_origin(Point{f.origin.x, (size.height - f.size.height) / 2.0});
  }
}

void WindowModel::send_notification(const char* selector, const char* notification_name) {
  // The notification lives only for this send; its object is ns_window().
  objc::OwnedObject note = make_notification(notification_name, ns_window());
  objc::objc_msgSend<void>(delegate_, objc::sel_registerName(selector), note.get());
}

void WindowModel::resized(Size size) {
  // Skipped once closed or when the size is unchanged, so no windowDidResize: goes out for a
  // no-op.
  if (closed_ || size == frame_.size) return;
  const double grow_x = size.width - frame_.size.width;
  const double grow_y = size.height - frame_.size.height;
  frame_.size = size;
  frame_view_.set_frame(Rect{Point{0.0, 0.0}, size});
  // The container stays pinned to the top edge and spans the width.
  Rect container = container_.frame();
  // A window 100 taller moves the container's origin.y up by 100, keeping its top at the window's
  // top; its width grows by the window's width change.
  container.origin.y += grow_y;
  container.size.width += grow_x;
  container_.set_frame(container);
  send_notification("windowDidResize:", "NSWindowDidResizeNotification");
}

void WindowModel::full_screen_requested(bool enter) {
  if (closed_) return;
  const Transition wanted = enter ? Transition::Entering : Transition::Exiting;
  // Ignored when the same transition is already pending, or when nothing is pending and the window
  // is already in the wanted state; a request opposite to a pending one replaces it.
  if (pending_ == wanted || (pending_ == Transition::Idle && full_screen_ == enter)) return;
  pending_ = wanted;
  if (enter) {
    send_notification("windowWillEnterFullScreen:", "NSWindowWillEnterFullScreenNotification");
  } else {
    send_notification("windowWillExitFullScreen:", "NSWindowWillExitFullScreenNotification");
  }
  // The will-notification goes out before the platform is asked.
  if (platform_) platform_->set_full_screen(enter);
}

void WindowModel::full_screen_changed(bool full_screen) {
  if (closed_ || full_screen == full_screen_) return;
  const Transition expected = full_screen ? Transition::Entering : Transition::Exiting;
  if (pending_ != expected) {
    // A change nobody announced (the window manager, the page): "will" first.
    pending_ = expected;
    if (full_screen) {
      send_notification("windowWillEnterFullScreen:", "NSWindowWillEnterFullScreenNotification");
    } else {
      send_notification("windowWillExitFullScreen:", "NSWindowWillExitFullScreenNotification");
    }
  }
  // State is settled before the did-notification, so anything the delegate asks during it sees the
  // new mode.
  full_screen_ = full_screen;
  pending_ = Transition::Idle;
  if (full_screen) {
    send_notification("windowDidEnterFullScreen:", "NSWindowDidEnterFullScreenNotification");
  } else {
    send_notification("windowDidExitFullScreen:", "NSWindowDidExitFullScreenNotification");
  }
}

void WindowModel::full_screen_request_failed() {
  // Only a pending request can fail; Idle has nothing to report.
  if (closed_ || pending_ == Transition::Idle) return;
  const Transition failed = pending_;
  pending_ = Transition::Idle;
  if (failed == Transition::Entering) {
    // Sent with the window itself as argument rather than a notification object.
    objc::objc_msgSend<void>(delegate_, OSTREL_SELECTOR("windowDidFailToEnterFullScreen:"), ns_window());
  } else {
    // A failed exit has no delegate selector here, so it is only logged.
    logging::warn(kLogTarget, "window did not leave full screen", {{"window", label_}});
  }
}

bool WindowModel::should_close() {
  if (closed_) return true;
  // With no delegate the close goes ahead; otherwise any answer other than NO allows it.
  if (delegate_ == objc::nil) return true;
  return objc::objc_msgSend<objc::BOOL>(delegate_, OSTREL_SELECTOR("windowShouldClose:"), ns_window()) != objc::NO;
}

void WindowModel::closed() {
  if (closed_) return;
  // Sent while closed_ is still false, so the delegate chain still sees an open window; afterwards
  // every event handler here returns early.
  send_notification("windowWillClose:", "NSWindowWillCloseNotification");
  closed_ = true;
}

}  // namespace ostrel::chrome
