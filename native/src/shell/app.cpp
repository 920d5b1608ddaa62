/*
 * Runs the GTK shell. AppBuilder collects options, services, a command dispatcher and a setup
 * hook; run then creates one AppImpl. That AppImpl opens the main window, calls the hook and
 * blocks in gtk_main until exit, restart or quit stops the main loop. ShellAppHandle lets other
 * threads emit events until stop_events detaches it. emit turns each event into a JavaScript call
 * evaluated in every view showing an app page. This always happens on the main thread: at once
 * when already there, and otherwise through a bounded number of queued tasks.
 */
#include <cstdio>

#include "logging/tracing.hpp"
#include "shell/app_impl.hpp"
#include "shell/main_thread.hpp"
#include "shell/window_service.hpp"

namespace ostrel::shell {

// ---- handle ----

Result<void> ShellAppHandle::emit(const std::string& event, const nlohmann::json& payload) {
  AppImpl* app;
  {
    std::lock_guard lock(m_);
    // The pointer is copied under the lock. Once detach has cleared it, emit fails with an error
    // instead.
    app = app_;
  }
  if (!app) return make_error("the application has ended");
  // Not under the lock: an emit may wait for the main thread, which emits too.
  // The app itself is never freed, so the pointer stays valid.
  app->emit(event, payload);
  return {};
}

std::optional<std::filesystem::path> ShellAppHandle::resource_dir() const {
  // An empty resource path reads as having no resource directory.
  if (resource_.empty()) return std::nullopt;
  return resource_;
}

void ShellAppHandle::detach() {
  std::lock_guard lock(m_);
  app_ = nullptr;
}

// ---- builder ----

AppBuilder& AppBuilder::options(ShellOptions o) {
  options_ = o;
  return *this;
}
AppBuilder& AppBuilder::service(std::unique_ptr<Service> s) {
  services_.push_back(std::move(s));
  return *this;
}
AppBuilder& AppBuilder::command_dispatcher(CommandDispatcher d) {
  dispatcher_ = std::move(d);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

std::function<void(int)> AppBuilder::exit_callback() {
  // The lambdas capture the shared exit_ state rather than the builder, so they stay usable after
  // run has moved the builder's other members away.
  return [state = exit_](int status) {
    state->status = status;
    // The status is stored first and gtk_main_quit runs on the main thread. run reads the status
    // after gtk_main returns.
    run_on_main([] { gtk_main_quit(); });
  };
}

std::function<void()> AppBuilder::restart_callback() {
  return [state = exit_] {
    state->restart = true;
    run_on_main([] { gtk_main_quit(); });
  };
}

int AppBuilder::run(context::AppContext ctx) {
  if (!gtk_init_check(nullptr, nullptr)) {
    // Without a display, the process exits with status 1 before anything is built.
    std::fprintf(stderr, "error while running the application: cannot open the display\n");
    std::fflush(stderr);
    std::exit(1);
  }
  // Never destroyed: quitting ends the process, and tasks still running (a
  // recognition, a companion program's pump) may use the app until then.
  auto* app = new AppImpl(std::move(ctx), options_, std::move(services_), std::move(state_), std::move(dispatcher_));
  int status = app->run(std::move(setup_));
  app->stop_events();
  // A nonzero status from the app, such as a failed setup, takes precedence over the status given
  // to the exit callback.
  return status != 0 ? status : exit_->status.load();
}

// ---- application ----

AppImpl::AppImpl(context::AppContext ctx, ShellOptions options, std::vector<std::unique_ptr<Service>> services,
                 std::map<std::type_index, std::any> state, CommandDispatcher dispatcher)
    : ctx_(std::move(ctx)),
      options_(options),
      services_(std::move(services)),
      dispatcher_(std::move(dispatcher)),
      paths_(resolve_app_paths()),
      runtime_("ostrel-runtime", options.runtime_threads),
      blocking_("ostrel-blocking", options.blocking_threads),
      app_origin_(ctx_.app_scheme + "://localhost") {
  state_ = std::move(state);
  handle_ = std::make_shared<ShellAppHandle>(this, paths_.resource);
  // The window service is appended after the caller's services and finds windows by label through
  // this app.
  services_.push_back(std::make_unique<WindowService>([this](const std::string& label) { return window(label); }));
  setup_web_context();
}

AppImpl::~AppImpl() { stop_events(); }

int AppImpl::run(SetupHook setup) {
  // The main window exists before the setup hook runs, so the hook can look it up by label.
  create_window(ctx_.window.label, !options_.automation, true);
  if (setup) {
    auto r = setup(*this);
    if (!r) {
      std::fprintf(stderr, "Failed to setup app: %s\n", r.error().c_str());
      std::fflush(stderr);
      // A failed setup returns 1 without ever entering gtk_main.
      return 1;
    }
  }
  gtk_main();
  return exit_status_;
}

void AppImpl::quit(int status) {
  exit_status_ = status;
  run_on_main([] { gtk_main_quit(); });
}

Window* AppImpl::window(const std::string& label) {
  for (auto& w : windows_) {
    // Entries whose native window is gone are skipped, so a closed window's label finds nothing.
    if (w->label == label && w->window) return w.get();
  }
  return nullptr;
}

void AppImpl::on_window_event(const std::string& label, WindowEventHandler handler) {
  window_handlers_.emplace(label, std::move(handler));
}

void AppImpl::fire_window_event(const std::string& label, const WindowEvent& e) {
  auto [begin, end] = window_handlers_.equal_range(label);
  // Every handler registered for the label runs, in the order it was registered.
  for (auto it = begin; it != end; ++it) it->second(e);
}

Service* AppImpl::find_service(const std::string& name) {
  for (auto& s : services_) {
    if (s->name() == name) return s.get();
  }
  return nullptr;
}

bool AppImpl::is_app_uri(const char* uri) const {
  if (!uri) return false;
  std::string_view u(uri);
  return u.size() > app_origin_.size() && u.substr(0, app_origin_.size()) == app_origin_ &&
         u[app_origin_.size()] == '/';
}

const ViewState* AppImpl::view_state(WebKitWebView* view) const {
  for (const auto& v : views_) {
    if (view && v->window->view == view) return v.get();
  }
  return nullptr;
}

void AppImpl::stop_events() {
  // Once alive_ is reset, tasks already queued skip their broadcast but still give back their
  // slot.
  alive_.reset();
  // Release senders waiting for room first: one may hold the handle's lock.
  {
    std::lock_guard lock(emit_mutex_);
    emit_stopped_ = true;
  }
  emit_room_.notify_all();
  handle_->detach();
}

void AppImpl::emit(const std::string& event, const nlohmann::json& payload) {
  using nlohmann::json;
  // Invalid UTF-8 in a payload must not throw on the way to the page.
  std::string script = "window.__ostrelEmit&&window.__ostrelEmit(" +
                       json(event).dump(-1, ' ', false, json::error_handler_t::replace) + "," +
                       payload.dump(-1, ' ', false, json::error_handler_t::replace) + ")";
  // On the main thread the script runs at once. Waiting there for room would never end, because
  // the queued tasks that free room also run on this thread.
  if (g_main_context_is_owner(g_main_context_default())) {
    broadcast_now(script);
    return;
  }
  // A bounded number of broadcasts wait for the main thread; a busy window
  // holds its senders back instead of queueing without end.
  {
    std::unique_lock lock(emit_mutex_);
    // The sender waits until fewer than kMaxEmitsInFlight broadcasts are queued. After
    // stop_events, the event is dropped.
    emit_room_.wait(lock, [&] { return emit_stopped_ || emits_in_flight_ < kMaxEmitsInFlight; });
    if (emit_stopped_) return;
    ++emits_in_flight_;
  }
  std::weak_ptr<bool> alive = alive_;
  // The task always decrements the count and wakes one waiter, even after the app stopped, so the
  // count stays balanced.
  run_on_main([this, alive, script = std::move(script)] {
    if (!alive.expired()) broadcast_now(script);
    {
      std::lock_guard lock(emit_mutex_);
      --emits_in_flight_;
    }
    emit_room_.notify_one();
  });
}

void AppImpl::broadcast_now(const std::string& script) {
  for (auto& v : views_) {
    // Only views whose committed URI is an app page receive the script; other pages never see
    // events.
    if (!v->window->view || !is_app_uri(v->committed_uri.c_str())) continue;
    // With no cancellable and no callback, the script runs without its result being awaited or
    // reported.
    webkit_web_view_evaluate_javascript(v->window->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace ostrel::shell
