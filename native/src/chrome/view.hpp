#pragma once
// A view of the window model: a frame in its superview's coordinates and a
// runtime object ("NSView") that answers `frame`, `setFrame:`,
// `setFrameOrigin:` and `superview`.
#include <functional>
#include <vector>

#include "chrome/geometry.hpp"
#include "chrome/objc_message.hpp"

namespace ostrel::chrome {

class View {
 public:
  using FrameObserver = std::function<void(const View&)>;

  explicit View(Rect frame);
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  objc::id object() const { return object_.get(); }

  Rect frame() const { return frame_; }
  void set_frame(Rect frame);
  void set_frame_origin(Point origin);

  View* superview() const { return superview_; }
  const std::vector<View*>& subviews() const { return subviews_; }
  void add_subview(View& child);

  // Runs after every frame change (the GTK backing moves its widget here).
  void add_frame_observer(FrameObserver observer);

 private:
  void frame_changed();

  Rect frame_;
  View* superview_ = nullptr;
  std::vector<View*> subviews_;
  std::vector<FrameObserver> observers_;
  objc::OwnedObject object_;
};

}  // namespace ostrel::chrome
