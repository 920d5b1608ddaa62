// The desktop's own dialogs, shown for real on a virtual display (the test's
// launcher is xvfb-run): a question is declined unless its accepting button
// is chosen on purpose.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "shell/host/dialog_providers.hpp"

namespace ostrel::shell {
namespace {

using Clock = std::chrono::steady_clock;

bool pump_until(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The shown dialog once it is on screen with a focused widget.
GtkWindow* shown_dialog() {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    if (GTK_IS_DIALOG(w) && gtk_widget_get_mapped(GTK_WIDGET(w)) && gtk_window_get_focus(w)) found = w;
  }
  g_list_free(all);
  return found;
}

// Enter, as the keyboard sends it to the window.
void press_return(GtkWindow* window) {
  GdkDisplay* display = gdk_display_get_default();
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = GDK_KEY_Return;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_Return, &keys, &count) &&
      count > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

class GtkDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};

struct QuestionCase {
  const char* kind;
  std::optional<std::string> ok_label, cancel_label;
  const char* declining;  // the button Enter presses
};

TEST_F(GtkDialogs, EnterOnAQuestionDeclinesIt) {
  const QuestionCase cases[] = {
      {"confirm", "Restore", "Cancel", "Cancel"},
      {"confirm", std::nullopt, std::nullopt, "Cancel"},
      {"ask", std::nullopt, std::nullopt, "No"},
  };
  auto provider = make_gtk_dialog_provider();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.ok_label.value_or("(default labels)"));
    DialogRequest request;
    request.kind = c.kind;
    request.title = "Restore from backup?";
    request.message = "Replace what is stored?";
    request.level = "warning";
    request.ok_label = c.ok_label;
    request.cancel_label = c.cancel_label;
    std::optional<bool> accepted;
    provider->show(request, [&](DialogAnswer a) { accepted = a.accepted; });

    GtkWindow* dialog = nullptr;
    ASSERT_TRUE(pump_until([&] { return (dialog = shown_dialog()) != nullptr; }));
    GtkWidget* focus = gtk_window_get_focus(dialog);
    ASSERT_TRUE(GTK_IS_BUTTON(focus));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(focus)), c.declining);

    // The declining button is the dialog's default, not only the first in
    // line: Enter declines even once nothing has the focus.
    gtk_window_set_focus(dialog, nullptr);
    press_return(dialog);
    ASSERT_TRUE(pump_until([&] { return accepted.has_value(); }));
    EXPECT_FALSE(*accepted);
  }
}

}  // namespace
}  // namespace ostrel::shell
