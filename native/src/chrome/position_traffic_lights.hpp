#pragma once
// Places the window's close, minimise and zoom buttons at an inset inside the
// title bar, keeping the spacing they have.
#include "chrome/objc_runtime.hpp"

namespace ostrel::chrome {

inline constexpr double BUTTON_INSET_X = 18.0;
inline constexpr double BUTTON_INSET_Y = 24.0;

// x: the close button's origin.x; y: how much taller than the close button
// the title-bar container becomes. A window without its three buttons or
// their container is left as it is (with a warning).
void position_traffic_lights(objc::id window, double x, double y);

}  // namespace ostrel::chrome
