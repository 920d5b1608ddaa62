/*
 * Moves a window's three standard buttons by messaging the window and its views. It resizes the
 * close button's grandparent, the title-bar container, to the close button's height plus y, pinned
 * to the window's top edge, then lines the buttons up from x, keeping the gap they already had.
 */
#include "chrome/position_traffic_lights.hpp"

#include <array>
#include <cstdint>

#include "chrome/geometry.hpp"
#include "chrome/objc_message.hpp"
#include "logging/tracing.hpp"

namespace ostrel::chrome {

using objc::id;
using objc::objc_msgSend;

void position_traffic_lights(id window, double x, double y) {
  const objc::SEL frame = OSTREL_SELECTOR("frame");
  std::array<id, 3> buttons{};
  for (std::uint64_t kind = 0; kind < buttons.size(); ++kind) {
    buttons[kind] = objc_msgSend<id>(window, OSTREL_SELECTOR("standardWindowButton:"), kind);
  }
  id title_bar_view = objc_msgSend<id>(buttons[0], OSTREL_SELECTOR("superview"));
  id container = objc_msgSend<id>(title_bar_view, OSTREL_SELECTOR("superview"));
  if (buttons[0] == objc::nil || buttons[1] == objc::nil || buttons[2] == objc::nil || container == objc::nil) {
    // Zero frames from missing views would pile the buttons at the corner.
    logging::warn("noteloom::traffic_light_positioner", "window buttons or title bar missing; nothing placed");
    return;
  }

  // A close button 14 high with y 24 gives a container 38 high; in a window 600 high its origin.y
  // becomes 562, so its top meets the window's.
  const double h = objc_msgSend<Rect>(buttons[0], frame).size.height + y;
  Rect container_frame = objc_msgSend<Rect>(container, frame);
  container_frame.size.height = h;
  container_frame.origin.y = objc_msgSend<Rect>(window, frame).size.height - h;
  objc_msgSend<void>(container, OSTREL_SELECTOR("setFrame:"), container_frame);

  // Measured before any button moves: close at 7 and minimise at 27 give 20, so x 18 places the
  // buttons at 18, 38 and 58.
  const double spacing =
      objc_msgSend<Rect>(buttons[1], frame).origin.x - objc_msgSend<Rect>(buttons[0], frame).origin.x;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const Rect button_frame = objc_msgSend<Rect>(buttons[i], frame);
    // Each button keeps its own vertical position.
    const Point origin{x + static_cast<double>(i) * spacing, button_frame.origin.y};
    objc_msgSend<void>(buttons[i], OSTREL_SELECTOR("setFrameOrigin:"), origin);
  }
}

}  // namespace ostrel::chrome
