/*
 * Connects a GTK window to the platform-neutral window model. GtkWindowBacking builds the three
 * button widgets inside nested fixed containers and binds each to a model view, so that frame
 * changes move and size the widget. It feeds window-state, allocation, delete and destroy signals
 * into the model. The model calls set_full_screen, which arms a timeout that reports failure if
 * GTK never reports the change. A shared alive flag and disconnect-on-destruction helpers keep
 * callbacks from reaching a backing that is gone.
 */
#include "chrome/gtk_window_backing.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "logging/tracing.hpp"
#include "platform/gobject.hpp"

namespace ostrel::chrome {
namespace {

// A full-screen request the window manager has not honoured by then is
// taken as failed.
constexpr guint kFullScreenTimeoutMs = 2000;

// Each selector pairs the shared window-control class with a button's name class, so the names
// given to make_button must be exactly close, minimise and zoom to get their colours.
constexpr const char* kButtonCss =
    "button.window-control { min-width: 12px; min-height: 12px; padding: 0; margin: 2px 1px;"
    " border: none; border-radius: 6px; box-shadow: none; background-image: none; outline: none; }"
    "button.window-control.close { background-color: #ff5f57; }"
    "button.window-control.minimise { background-color: #febc2e; }"
    "button.window-control.zoom { background-color: #28c840; }";

template <class T>
using GObjectRef = platform::GObjectPtr<T>;

template <class T>
GObjectRef<T> take_ref(T* object) {
  return GObjectRef<T>::ref(object);
}

// Disconnects on destruction; the instance is kept alive by a ref elsewhere.
class SignalConnection {
 public:
  SignalConnection(gpointer instance, gulong handler) : instance_(instance), handler_(handler) {}
  // Skips a handler id of 0, which a move leaves behind, and any handler no longer connected.
  ~SignalConnection() {
    if (handler_ != 0 && g_signal_handler_is_connected(instance_, handler_)) {
      g_signal_handler_disconnect(instance_, handler_);
    }
  }
  SignalConnection(SignalConnection&& other) noexcept
      : instance_(other.instance_), handler_(std::exchange(other.handler_, 0)) {}
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection& operator=(SignalConnection&&) = delete;

 private:
  gpointer instance_;
  gulong handler_;
};

// Holds at most one pending GLib timeout; start replaces any earlier one.
class TimeoutSource {
 public:
  TimeoutSource() = default;
  ~TimeoutSource() { cancel(); }
  TimeoutSource(const TimeoutSource&) = delete;
  TimeoutSource& operator=(const TimeoutSource&) = delete;
  void start(guint ms, GSourceFunc fn, gpointer data) {
    cancel();
    id_ = g_timeout_add(ms, fn, data);
  }
  void cancel() {
    if (id_ != 0) g_source_remove(std::exchange(id_, 0));
  }
  // Called from the timeout's own callback, whose source is removed by returning G_SOURCE_REMOVE;
  // the id is only forgotten here so that cancel does not remove it a second time.
  void fired() { id_ = 0; }

 private:
  guint id_ = 0;
};

class GtkWindowBacking : public WindowPlatform {
 public:
  GtkWindowBacking(WindowModel& model, GtkWindow* window, GtkFixed* layer);
  ~GtkWindowBacking() override;

  void set_full_screen(bool full_screen) override;

 private:
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_button_clicked(GtkButton* button, gpointer self);
  static gboolean on_full_screen_timeout(gpointer self);

  void bind(View& view, GtkWidget* widget, GtkFixed* parent);
  void connect(gpointer instance, const char* signal, GCallback callback, bool after = false);

  WindowModel& model_;
  GObjectRef<GtkWindow> window_;
  GObjectRef<GtkFixed> layer_;
  GObjectRef<GtkCssProvider> css_;
  GObjectRef<GtkWidget> container_;
  GObjectRef<GtkWidget> title_bar_;
  std::array<GObjectRef<GtkWidget>, 3> buttons_;
  std::vector<SignalConnection> connections_;
  TimeoutSource full_screen_timeout_;
  // Frame observers hold this only weakly, and the destructor sets it false, so an observer that
  // outlives the backing does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Set by the destroy signal; after that, neither the window nor the container is touched.
  bool window_destroyed_ = false;
};

// Not focusable, so clicking a button leaves keyboard focus where it was; the two class names tie
// the widget to the rules in kButtonCss.
GtkWidget* make_button(const char* name, GtkCssProvider* css) {
  GtkWidget* button = gtk_button_new();
  gtk_widget_set_name(button, name);
  gtk_widget_set_can_focus(button, FALSE);
  GtkStyleContext* style = gtk_widget_get_style_context(button);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(style, "window-control");
  gtk_style_context_add_class(style, name);
  return button;
}

GtkWindowBacking::GtkWindowBacking(WindowModel& model, GtkWindow* window, GtkFixed* layer)
    : model_(model), window_(take_ref(window)), layer_(take_ref(layer)), css_(gtk_css_provider_new()) {
  // A length of -1 makes GTK read the CSS up to its terminating NUL.
  gtk_css_provider_load_from_data(css_.get(), kButtonCss, -1, nullptr);

  container_ = take_ref(gtk_fixed_new());
  title_bar_ = take_ref(gtk_fixed_new());
  gtk_fixed_put(GTK_FIXED(container_.get()), title_bar_.get(), 0, 0);
  // The index into names doubles as the ButtonKind passed to bind below, so this order must match
  // the order of ButtonKind's values.
  const std::array<const char*, 3> names{"close", "minimise", "zoom"};
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i] = take_ref(make_button(names[i], css_.get()));
    gtk_fixed_put(GTK_FIXED(title_bar_.get()), buttons_[i].get(), 0, 0);
    connect(buttons_[i].get(), "clicked", G_CALLBACK(&on_button_clicked));
  }
  gtk_fixed_put(layer, container_.get(), 0, 0);

  // Only the buttons take input; the rest of the top edge belongs to the page.
  GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(layer));
  if (parent != nullptr && GTK_IS_OVERLAY(parent)) {
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(parent), GTK_WIDGET(layer), TRUE);
  }

  // Each widget is bound together with the fixed container it was put in, which is the parent that
  // gtk_fixed_move needs.
  bind(model_.title_bar_container(), container_.get(), layer);
  bind(model_.title_bar_view(), title_bar_.get(), GTK_FIXED(container_.get()));
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    bind(model_.button(static_cast<ButtonKind>(i)), buttons_[i].get(), GTK_FIXED(title_bar_.get()));
  }
  gtk_widget_show_all(container_.get());

  connect(window, "window-state-event", G_CALLBACK(&on_window_state));
  // Runs after GTK's default handler for the allocation.
  connect(window, "size-allocate", G_CALLBACK(&on_size_allocate), true);
  connect(window, "delete-event", G_CALLBACK(&on_delete));
  connect(window, "destroy", G_CALLBACK(&on_destroy));
}

// Clears the alive flag first so frame observers stop, then disconnects every signal so no
// callback reaches this object, and cancels any pending timeout.
GtkWindowBacking::~GtkWindowBacking() {
  *alive_ = false;
  connections_.clear();
  full_screen_timeout_.cancel();
  if (!window_destroyed_) gtk_widget_destroy(container_.get());
}

// Each handler gets this backing as user data and is recorded, so the destructor disconnects it.
void GtkWindowBacking::connect(gpointer instance, const char* signal, GCallback callback, bool after) {
  const gulong handler = after ? g_signal_connect_after(instance, signal, callback, this)
                               : g_signal_connect(instance, signal, callback, this);
  connections_.emplace_back(instance, handler);
}

// Keeps `widget` where `view`'s frame says, converting from the model's
// bottom-up coordinates to GTK's top-down ones.
void GtkWindowBacking::bind(View& view, GtkWidget* widget, GtkFixed* parent) {
  // The model measures from the bottom-left and GTK from the top-left: a 12-high view at y 4
  // inside a 30-high superview goes to top 30 - (4 + 12) = 14. Positions and sizes are rounded to
  // whole pixels, and a view with no superview is left where it is.
  auto sync = [widget, parent, alive = std::weak_ptr<bool>(alive_)](const View& v) {
    auto still = alive.lock();
    if (!still || !*still || v.superview() == nullptr) return;
    const Rect f = v.frame();
    const double top = v.superview()->frame().size.height - (f.origin.y + f.size.height);
    gtk_fixed_move(parent, widget, static_cast<int>(std::lround(f.origin.x)), static_cast<int>(std::lround(top)));
    gtk_widget_set_size_request(widget, static_cast<int>(std::lround(f.size.width)),
                                static_cast<int>(std::lround(f.size.height)));
  };
  // Places the widget once now, then again on every frame change.
  sync(view);
  view.add_frame_observer(std::move(sync));
}

void GtkWindowBacking::set_full_screen(bool full_screen) {
  if (window_destroyed_) return;
  // Armed before the request, so a change GTK never reports ends in full_screen_request_failed; a
  // second request restarts the wait.
  full_screen_timeout_.start(kFullScreenTimeoutMs, &on_full_screen_timeout, this);
  if (full_screen) {
    gtk_window_fullscreen(window_.get());
  } else {
    gtk_window_unfullscreen(window_.get());
  }
}

gboolean GtkWindowBacking::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* backing = static_cast<GtkWindowBacking*>(self);
  // Only a change in the full-screen bit counts; it ends the wait and reports the new state.
  if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
    backing->full_screen_timeout_.cancel();
    backing->model_.full_screen_changed((event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  }
  // FALSE lets other handlers see the event as well.
  return FALSE;
}

void GtkWindowBacking::on_size_allocate(GtkWidget* widget, GdkRectangle*, gpointer self) {
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  static_cast<GtkWindowBacking*>(self)->model_.resized(Size{static_cast<double>(width), static_cast<double>(height)});
}

gboolean GtkWindowBacking::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  // Returning TRUE stops the close when the model says the window must stay open.
  return static_cast<GtkWindowBacking*>(self)->model_.should_close() ? FALSE : TRUE;
}

void GtkWindowBacking::on_destroy(GtkWidget*, gpointer self) {
  auto* backing = static_cast<GtkWindowBacking*>(self);
  backing->window_destroyed_ = true;
  backing->full_screen_timeout_.cancel();
  backing->model_.closed();
}

void GtkWindowBacking::on_button_clicked(GtkButton* button, gpointer self) {
  auto* backing = static_cast<GtkWindowBacking*>(self);
  GtkWidget* clicked = GTK_WIDGET(button);
  // The first button closes through gtk_window_close, so the delete handler and the model are
  // still asked. Any button other than the first two toggles full screen through the model rather
  // than through GTK directly.
  if (clicked == backing->buttons_[0].get()) {
    gtk_window_close(backing->window_.get());
  } else if (clicked == backing->buttons_[1].get()) {
    gtk_window_iconify(backing->window_.get());
  } else {
    backing->model_.full_screen_requested(!backing->model_.is_full_screen());
  }
}

gboolean GtkWindowBacking::on_full_screen_timeout(gpointer self) {
  auto* backing = static_cast<GtkWindowBacking*>(self);
  backing->full_screen_timeout_.fired();
  logging::warn("noteloom::traffic_light_positioner", "full-screen request was not honoured",
                {{"window", backing->model_.label()}});
  backing->model_.full_screen_request_failed();
  return G_SOURCE_REMOVE;
}

}  // namespace

// Seeds the model with the window's current size, then hands the model a backing that keeps a
// reference back to it.
std::shared_ptr<WindowModel> attach_gtk_window(GtkWindow* window, GtkFixed* titlebar_layer, EventEmitter emit,
                                               std::string label) {
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  auto model = WindowModel::create(std::move(label), Size{static_cast<double>(width), static_cast<double>(height)},
                                   std::move(emit));
  model->set_platform(std::make_unique<GtkWindowBacking>(*model, window, titlebar_layer));
  return model;
}

}  // namespace ostrel::chrome
