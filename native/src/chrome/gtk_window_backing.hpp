#pragma once
// Backs the window model with a real GTK window: the three buttons are our
// own widgets in a container placed inside the shell's transparent title-bar
// layer (a GtkFixed overlaid on the web view); window-state changes drive the
// full-screen messages, size changes drive resize, and closing asks the
// delegate chain. All calls on the main thread.
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "chrome/event_emitter.hpp"
#include "chrome/window_model.hpp"

namespace ostrel::chrome {

// Keep the returned model for as long as the window lives; dropping it takes
// the buttons out of the layer and disconnects from the window.
std::shared_ptr<WindowModel> attach_gtk_window(GtkWindow* window, GtkFixed* titlebar_layer, EventEmitter emit,
                                               std::string label = "main");

}  // namespace ostrel::chrome
