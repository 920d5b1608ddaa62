#pragma once
// The window as the chrome sees it: a native window object ("NSWindow") with
// its three standard buttons inside a title-bar view, the title-bar container
// around that, a frame view filling the window, and a delegate slot that
// starts with the shell's own delegate. The platform backing (GTK) reports
// size, full-screen and close changes here; the model turns them into
// delegate messages.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chrome/event_emitter.hpp"
#include "chrome/geometry.hpp"
#include "chrome/objc_message.hpp"
#include "chrome/view.hpp"
#include "chrome/window_handle.hpp"

namespace ostrel::chrome {

// The kinds `standardWindowButton:` takes.
enum class ButtonKind : std::uint64_t { Close = 0, Minimise = 1, Zoom = 2 };

// What the model asks of the real window.
class WindowPlatform {
 public:
  virtual ~WindowPlatform() = default;
  virtual void set_full_screen(bool full_screen) = 0;
};

// Layout the title bar starts with, before any placement.
inline constexpr double kInitialTitleBarHeight = 28.0;
inline constexpr Size kButtonSize{14.0, 16.0};
inline constexpr double kInitialButtonX = 7.0;
inline constexpr double kInitialButtonSpacing = 20.0;

class WindowModel : public std::enable_shared_from_this<WindowModel> {
 public:
  static std::shared_ptr<WindowModel> create(std::string label, Size size, EventEmitter emitter);
  ~WindowModel();
  WindowModel(const WindowModel&) = delete;
  WindowModel& operator=(const WindowModel&) = delete;

  const std::string& label() const { return label_; }
  WindowHandle handle();
  objc::id ns_window() const { return window_object_.get(); }

  Rect frame() const { return frame_; }
  View& frame_view() { return frame_view_; }
  View& title_bar_container() { return container_; }
  View& title_bar_view() { return title_bar_view_; }
  View& button(ButtonKind kind) { return *buttons_[static_cast<std::size_t>(kind)]; }

  objc::id delegate() const { return delegate_; }
  void set_delegate(objc::id delegate) { delegate_ = delegate; }
  objc::id shell_delegate() const { return shell_delegate_.get(); }

  ostrel::Result<void> emit(const std::string& event, const nlohmann::json& payload) const;
  void set_platform(std::unique_ptr<WindowPlatform> platform);

  // Reports from the platform.
  void resized(Size size);
  // A full-screen request was made: "will" goes out now.
  void full_screen_requested(bool enter);
  // The window's full-screen state changed: "will" (unless already sent), then "did".
  void full_screen_changed(bool full_screen);
  // The requested change never happened.
  void full_screen_request_failed();
  // Asks the delegate chain whether the window may close.
  bool should_close();
  // The window is closing: the delegates hear windowWillClose:, then the
  // window no longer gives its native window.
  void closed();

  bool is_full_screen() const { return full_screen_; }
  bool is_closed() const { return closed_; }

 private:
  enum class Transition { Idle, Entering, Exiting };

  WindowModel(std::string label, Size size, EventEmitter emitter);
  void send_notification(const char* selector, const char* notification_name);
  void relayout_title_bar(const View& container);

  std::string label_;
  Rect frame_;
  EventEmitter emitter_;
  View frame_view_;
  View container_;
  View title_bar_view_;
  std::array<std::unique_ptr<View>, 3> buttons_;
  objc::OwnedObject window_object_;
  objc::OwnedObject shell_delegate_;
  objc::id delegate_ = objc::nil;
  bool full_screen_ = false;
  bool closed_ = false;
  Transition pending_ = Transition::Idle;
  std::unique_ptr<WindowPlatform> platform_;  // last: dropped first
};

}  // namespace ostrel::chrome
