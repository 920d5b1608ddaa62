#pragma once
// Window-system geometry in points: the origin is a view's bottom-left corner
// in its superview's coordinates, y grows upward.
namespace ostrel::chrome {

struct Point {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0.0;
  double height = 0.0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;
  bool operator==(const Rect&) const = default;
};

}  // namespace ostrel::chrome
