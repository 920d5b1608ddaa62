#pragma once
// Gives a window its title-bar chrome: places the close, minimise and zoom
// buttons at their inset, then declares a fresh delegate class and installs
// an instance of it in front of the window's current delegate. Called on the
// main thread at set-up and again on every theme change; each call adds one
// more link to the window's delegate chain.
#include <string>

#include "base/result.hpp"
#include "chrome/position_traffic_lights.hpp"
#include "chrome/window_handle.hpp"

namespace ostrel::chrome {

// Fails with "Failed to create window handle: ...", "NS Window should exist to
// mount traffic light delegate.: ..." or "Class with name NSObject could not
// be found". Anything else that goes wrong means the runtime itself is broken
// and stops the process.
ostrel::Result<void> setup_traffic_light_positioner(WindowHandle window);

// 20 characters drawn uniformly from A-Z, a-z and 0-9.
std::string random_class_suffix();
// "windowDelegate_" + label + "_" + suffix.
std::string delegate_class_name(const std::string& label, const std::string& suffix);

}  // namespace ostrel::chrome
