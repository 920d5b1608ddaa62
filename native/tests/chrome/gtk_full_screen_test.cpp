// Runs under Xvfb (the test's launcher is xvfb-run) with openbox started by
// the test: without a window manager GTK never enters full screen.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chrome/gtk_window_backing.hpp"
#include "chrome/traffic_light_positioner.hpp"
#include "recording_delegate.hpp"

// X11 last: its macros (None, Status, ...) clash with ordinary names.
#include <X11/Xlib.h>

namespace ostrel::chrome {
namespace {

using Clock = std::chrono::steady_clock;

// Drains every pending GLib main-context event without blocking, checks the condition, then sleeps
// 5 ms. After the deadline it checks once more, so a condition that became true at the last moment
// still counts.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

void pump_for(std::chrono::milliseconds span) {
  // The condition is never true, so this runs the main loop for the whole span.
  pump_until([] { return false; }, span);
}

// Lets a unique_ptr close the X connection on every return path.
struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

// The window manager announces itself before it handles map requests; a
// window mapped in between is never managed and GTK then stalls. So map a
// probe window and wait until the manager has framed it.
bool window_manager_manages_windows() {
  // Opens a second connection to the display named by DISPLAY, separate from the one GTK uses.
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return false;
  Display* d = display.get();
  const Window root = DefaultRootWindow(d);
  const Window probe = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
  XMapWindow(d, probe);
  XFlush(d);
  bool framed = false;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!framed && Clock::now() < deadline) {
    Window probe_root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // XQueryTree returns non-zero on success. Once the manager has framed the probe, the probe's
    // parent is no longer the root window.
    if (XQueryTree(d, probe, &probe_root, &parent, &children, &count) != 0) {
      if (children != nullptr) XFree(children);
      framed = parent != root;
    }
    // The check repeats every 20 ms for up to 10 seconds.
    if (!framed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XDestroyWindow(d, probe);
  // XSync makes sure the destroy request reaches the server before the connection closes.
  XSync(d, False);
  return framed;
}

// openbox on the test's display, ended when the suite ends.
class WindowManager {
 public:
  bool start() {
    // g_spawn_async takes a mutable, null-terminated argv, hence the casts.
    gchar* argv[] = {const_cast<gchar*>("openbox"), const_cast<gchar*>("--sm-disable"), nullptr};
    GError* error = nullptr;
    // DO_NOT_REAP_CHILD keeps the child for the destructor's waitpid. The manager's output is
    // discarded.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, &pid_, &error)) {
      g_clear_error(&error);
      return false;
    }
    // Spawning alone is not enough: start succeeds only once the manager actually frames windows.
    return window_manager_manages_windows();
  }
  ~WindowManager() {
    if (pid_ > 0) {
      // waitpid blocks until openbox has exited and reaps it.
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  // A pid of 0 means nothing was spawned, so the destructor skips the kill.
  GPid pid_ = 0;
};

// Depth-first search by widget name that returns the first match in child order, or nullptr. Only
// the child list is freed, not the widgets in it.
GtkWidget* find_named(GtkWidget* root, const char* name) {
  if (g_strcmp0(gtk_widget_get_name(root), name) == 0) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  for (GList* c = children; c != nullptr && found == nullptr; c = c->next) {
    found = find_named(GTK_WIDGET(c->data), name);
  }
  g_list_free(children);
  return found;
}

class ChromeGtkWindow : public ::testing::Test {
 protected:
  // The static manager is started by the first SetUp and shared by every test in the suite.
  static void TearDownTestSuite() { wm_.reset(); }

  void SetUp() override {
    // Here rather than in the suite set-up, so that a missing display fails
    // each test instead of passing as skipped.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display: run under xvfb-run";
    if (!wm_) {
      wm_ = std::make_unique<WindowManager>();
      ASSERT_TRUE(wm_->start()) << "openbox did not come up";
    }
    // The overlay's main child is a drawing area. The fixed layer sits above it, anchored
    // top-left, and positions are measured relative to that layer.
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), gtk_drawing_area_new());
    layer_ = gtk_fixed_new();
    gtk_widget_set_halign(layer_, GTK_ALIGN_START);
    gtk_widget_set_valign(layer_, GTK_ALIGN_START);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), layer_);
    gtk_container_add(GTK_CONTAINER(window_), overlay);
    // Each broadcast is recorded by name, and every payload is expected to be null.
    model_ = attach_gtk_window(GTK_WINDOW(window_), GTK_FIXED(layer_),
                               [this](const std::string& event, const nlohmann::json& payload) -> Result<void> {
                                 events_.push_back(event);
                                 EXPECT_TRUE(payload.is_null());
                                 return {};
                               });
  }

  void TearDown() override {
    // A test that lets the window be destroyed sets window_ to null, so it is not destroyed twice.
    if (window_ != nullptr) gtk_widget_destroy(window_);
    model_.reset();
    // Runs the loop briefly so pending destruction work finishes before the next test.
    pump_for(std::chrono::milliseconds(50));
  }

  void show_and_wait() {
    int draws = 0;
    // The unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK.
    // Returning FALSE lets other draw handlers run.
    const gulong handler = g_signal_connect(window_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer count) {
                                              ++*static_cast<int*>(count);
                                              return FALSE;
                                            }),
                                            &draws);
    gtk_widget_show_all(window_);
    const bool drawn = pump_until([&] { return draws > 0; }, std::chrono::seconds(5));
    // The handler is disconnected before the assertion because the counter is a local that is
    // about to go out of scope.
    g_signal_handler_disconnect(window_, handler);
    ASSERT_TRUE(drawn);
    pump_for(std::chrono::milliseconds(200));
  }

  // Layout runs on GTK's frame clock: give it time to catch up.
  std::pair<int, int> settled_position(const char* name, std::pair<int, int> expected) {
    // Returns the last position seen rather than the expected one, so a mismatch reports the
    // actual place.
    pump_until([&] { return position_in_layer(name) == expected; }, std::chrono::seconds(3));
    return position_in_layer(name);
  }

  std::pair<int, int> position_in_layer(const char* name) {
    GtkWidget* button = find_named(layer_, name);
    EXPECT_NE(button, nullptr) << name;
    int x = -1;
    int y = -1;
    // A button that is not found reports (-1, -1).
    if (button != nullptr) gtk_widget_translate_coordinates(button, layer_, 0, 0, &x, &y);
    return {x, y};
  }

  bool wait_for_events(std::size_t count) {
    const bool reached = pump_until([&] { return events_.size() >= count; }, std::chrono::seconds(10));
    // Waiting after the count is reached lets duplicate or extra events show up in the comparison.
    pump_for(std::chrono::milliseconds(300));  // anything extra would arrive now
    return reached;
  }

  static inline std::unique_ptr<WindowManager> wm_;
  GtkWidget* window_ = nullptr;
  GtkWidget* layer_ = nullptr;
  std::shared_ptr<WindowModel> model_;
  std::vector<std::string> events_;
};

TEST_F(ChromeGtkWindow, EnteringAndLeavingFullScreenReachTheListenerOncePerDelegate) {
  show_and_wait();
  // Set-up, then one theme change: two delegates in the chain.
  ASSERT_TRUE(setup_traffic_light_positioner(model_->handle()));
  ASSERT_TRUE(setup_traffic_light_positioner(model_->handle()));
  // The buttons are 20 apart at y 12: close 18, minimise 38, zoom 58.
  EXPECT_EQ(settled_position("close", {18, 12}), std::make_pair(18, 12));
  EXPECT_EQ(settled_position("minimise", {38, 12}), std::make_pair(38, 12));
  EXPECT_EQ(settled_position("zoom", {58, 12}), std::make_pair(58, 12));

  gtk_window_fullscreen(GTK_WINDOW(window_));
  // Two links each broadcast will and did, so four events are expected.
  ASSERT_TRUE(wait_for_events(4));
  EXPECT_EQ(events_, (std::vector<std::string>{"will-enter-fullscreen", "will-enter-fullscreen",
                                               "did-enter-fullscreen", "did-enter-fullscreen"}));
  EXPECT_TRUE(model_->is_full_screen());

  events_.clear();
  gtk_button_clicked(GTK_BUTTON(find_named(layer_, "zoom")));  // the zoom button leaves full screen
  ASSERT_TRUE(wait_for_events(4));
  EXPECT_EQ(events_, (std::vector<std::string>{"will-exit-fullscreen", "will-exit-fullscreen",
                                               "did-exit-fullscreen", "did-exit-fullscreen"}));
  EXPECT_FALSE(model_->is_full_screen());
  EXPECT_EQ(settled_position("close", {18, 12}), std::make_pair(18, 12));
  EXPECT_EQ(settled_position("zoom", {58, 12}), std::make_pair(58, 12));
}

TEST_F(ChromeGtkWindow, ResizeKeepsTheButtonsAtTheirInsetAtTheTopEdge) {
  show_and_wait();
  ASSERT_TRUE(setup_traffic_light_positioner(model_->handle()));
  gtk_window_resize(GTK_WINDOW(window_), 640, 420);
  // The size comparison waits until the model has taken the new size before positions are checked.
  ASSERT_TRUE(pump_until([this] { return model_->frame().size == Size{640.0, 420.0}; }, std::chrono::seconds(5)));
  EXPECT_EQ(settled_position("close", {18, 12}), std::make_pair(18, 12));
  // A resize broadcasts nothing.
  EXPECT_TRUE(events_.empty());
}

TEST_F(ChromeGtkWindow, RequestThatNeverChangesStateBecomesTheFailureMessage) {
  // A window that is never shown cannot enter full screen.
  testing::Recorder recorder;
  objc::OwnedObject shell_delegate = testing::make_recording_delegate(recorder);
  model_->set_delegate(shell_delegate.get());
  ASSERT_TRUE(setup_traffic_light_positioner(model_->handle()));
  gtk_button_clicked(GTK_BUTTON(find_named(layer_, "zoom")));
  // The will-enter broadcast happens synchronously inside the click. The failure message arrives
  // later through the main loop.
  EXPECT_EQ(events_, std::vector<std::string>{"will-enter-fullscreen"});
  ASSERT_TRUE(pump_until([&] { return !recorder.log.empty() && recorder.log.back() == "windowDidFailToEnterFullScreen:"; },
                         std::chrono::seconds(5)));
  EXPECT_EQ(recorder.log,
            (std::vector<std::string>{"windowWillEnterFullScreen:", "windowDidFailToEnterFullScreen:"}));
  EXPECT_FALSE(model_->is_full_screen());
  // The delegate is detached before the recorder and the shell delegate go out of scope at the end
  // of the test.
  model_->set_delegate(objc::nil);
}

TEST_F(ChromeGtkWindow, CloseButtonAsksTheDelegateChain) {
  testing::Recorder recorder;
  objc::OwnedObject shell_delegate = testing::make_recording_delegate(recorder);
  model_->set_delegate(shell_delegate.get());
  show_and_wait();
  ASSERT_TRUE(setup_traffic_light_positioner(model_->handle()));
  bool destroyed = false;
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                   &destroyed);

  recorder.bool_answer = objc::NO;
  gtk_button_clicked(GTK_BUTTON(find_named(layer_, "close")));
  // The click with NO must first reach the shell, and the loop then runs a little longer to show
  // that no destroy follows.
  ASSERT_TRUE(pump_until([&] { return !recorder.log.empty(); }, std::chrono::seconds(5)));
  pump_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(destroyed) << "the chain said no";

  recorder.bool_answer = objc::YES;
  gtk_button_clicked(GTK_BUTTON(find_named(layer_, "close")));
  ASSERT_TRUE(pump_until([&] { return destroyed; }, std::chrono::seconds(5)));
  // The window is already destroyed, so TearDown must not destroy it again.
  window_ = nullptr;
  EXPECT_EQ(recorder.log.back(), "windowWillClose:");
  EXPECT_TRUE(model_->is_closed());
}

}  // namespace
}  // namespace ostrel::chrome
