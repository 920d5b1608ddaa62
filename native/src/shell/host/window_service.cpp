/*
 * Answers the page's window operations on the caller's own window. The call method first resolves
 * the label and then looks the window up through the function given at construction. It then
 * matches the operation string branch by branch. Each branch replies once, and an operation no
 * branch names gets an error. The state queries read the GDK window's state flags.
 */
#include "shell/host/window_service.hpp"

namespace ostrel::shell {
namespace {

using nlohmann::json;

// A window that is not yet realised has no GdkWindow, so every flag reads false then.
bool state_has(GtkWindow* w, GdkWindowState flag) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return gdk && (gdk_window_get_state(gdk) & flag) != 0;
}

// Only a JSON boolean under "value" passes; a missing key, the string "true" or the number 1 all
// fail.
Result<bool> flag_arg(const json& args) {
  auto it = args.find("value");
  if (it == args.end() || !it->is_boolean()) return make_error("\"value\" must be true or false");
  return it->get<bool>();
}

// Starts moving the window with the pointer, as a title bar would.
void begin_drag(GtkWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // With no default seat or pointer no drag starts, and the caller still replies with null.
  if (!pointer) return;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Button 1 at the pointer's current root-window position starts the move as if the title bar had
  // been pressed there.
  gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
}

}  // namespace

void WindowService::call(const std::string& op, const json& args, const CallContext& ctx, Reply reply) {
  // The page acts on its own window (the "label" argument may only name it).
  std::string label = args.value("label", ctx.window_label);
  if (label != ctx.window_label) return reply(make_error("a page may only act on its own window"));
  Window* window = lookup_(label);
  // The lookup function may return null for a label it does not know.
  if (!window) return reply(make_error("window " + label + " not found"));
  GtkWindow* w = window->window;

  if (op == "set_fullscreen") {
    auto v = flag_arg(args);
    if (!v) return reply(make_error(v.error()));
    if (*v) gtk_window_fullscreen(w);
    else gtk_window_unfullscreen(w);
    return reply(json(nullptr));
  }
  if (op == "is_fullscreen") return reply(json(state_has(w, GDK_WINDOW_STATE_FULLSCREEN)));
  if (op == "is_maximized") return reply(json(state_has(w, GDK_WINDOW_STATE_MAXIMIZED)));
  if (op == "is_minimized") return reply(json(state_has(w, GDK_WINDOW_STATE_ICONIFIED)));
  if (op == "is_focused") return reply(json(static_cast<bool>(gtk_window_is_active(w))));
  if (op == "is_visible") return reply(json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w)))));
  // The comma operator runs the GTK call first, then returns whatever the reply returns.
  if (op == "maximize") return gtk_window_maximize(w), reply(json(nullptr));
  if (op == "unmaximize") return gtk_window_unmaximize(w), reply(json(nullptr));
  if (op == "internal_toggle_maximize") {
    if (state_has(w, GDK_WINDOW_STATE_MAXIMIZED)) gtk_window_unmaximize(w);
    else gtk_window_maximize(w);
    return reply(json(nullptr));
  }
  if (op == "minimize") return gtk_window_iconify(w), reply(json(nullptr));
  if (op == "show") return gtk_widget_show(GTK_WIDGET(w)), reply(json(nullptr));
  if (op == "hide") return gtk_widget_hide(GTK_WIDGET(w)), reply(json(nullptr));
  if (op == "set_focus") return gtk_window_present(w), reply(json(nullptr));
  // gtk_window_close emits delete-event as the close button does, so a delete-event handler can
  // still hold the close.
  if (op == "close") return gtk_window_close(w), reply(json(nullptr));
  if (op == "start_dragging") return begin_drag(w), reply(json(nullptr));
  if (op == "title") return reply(json(gtk_window_get_title(w) ? gtk_window_get_title(w) : ""));
  if (op == "set_title") {
    auto it = args.find("value");
    if (it == args.end() || !it->is_string()) return reply(make_error("\"value\" must be a string"));
    gtk_window_set_title(w, it->get<std::string>().c_str());
    return reply(json(nullptr));
  }
  // Both names read gtk_window_get_size, so inner and outer size report the same numbers.
  if (op == "inner_size" || op == "outer_size") {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    return reply(json{{"width", width}, {"height", height}});
  }
  if (op == "scale_factor") return reply(json(gtk_widget_get_scale_factor(GTK_WIDGET(w))));
  if (op == "theme") {
    gboolean dark = FALSE;
    // Only the prefer-dark setting is read; the theme's name plays no part.
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return reply(json(dark ? "dark" : "light"));
  }
  reply(make_error("plugin:window|" + op + " is not supported by this shell on Linux"));
}

}  // namespace ostrel::shell
