/*
 * Builds and runs the desktop application. AppBuilder collects paths, options, services, the
 * command factory, the setup hook and the chat relay, then run() initialises GTK and moves
 * everything into one AppImpl. The AppImpl constructor starts the media server and the refusing
 * port, adds the window and media services and hooks the broadcaster to its views. AppImpl::run
 * then builds the router from all services, creates the main window, runs the setup hook and
 * enters the GTK loop. The exit status is the loop's own, or otherwise the one given through the
 * exit callback.
 */
#include <cstdio>

#include "logging/tracing.hpp"
#include "shell/host/app_impl.hpp"
#include "shell/page_services/path_scope.hpp"
#include "shell/host/main_thread.hpp"
#include "shell/host/media_service.hpp"
#include "shell/host/window_service.hpp"

namespace ostrel::shell {

// ---- builder ----

namespace {

// The first function tells whether the calling thread owns GLib's default context; the second
// posts work onto it.
MainLoop glib_main_loop() {
  return MainLoop{[] { return g_main_context_is_owner(g_main_context_default()) != FALSE; }, run_on_main};
}

}  // namespace

// Without a configuration folder the allowance list has no record file, so grants last for this
// run only.
AppBuilder::AppBuilder(AppPaths paths)
    : paths_(std::make_unique<AppPaths>(std::move(paths))),
      events_(std::make_shared<EventBroadcaster>(glib_main_loop())),
      // Files dropped or picked before are readable again from the start.
      allowances_(paths_->config.empty() ? std::make_unique<RuntimeAllowanceList>()
                                         : std::make_unique<RuntimeAllowanceList>(paths_->config / kGrantRecordFile)),
      local_servers_(std::make_unique<LocalServers>()) {}

AppBuilder& AppBuilder::options(ShellOptions o) {
  options_ = o;
  return *this;
}
AppBuilder& AppBuilder::service(std::unique_ptr<Service> s) {
  services_.push_back(std::move(s));
  return *this;
}
AppBuilder& AppBuilder::commands(CommandsFactory factory) {
  commands_ = std::move(factory);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::chat_relay(std::unique_ptr<ChatRelay> relay) {
  chat_ = std::move(relay);
  return *this;
}

// The lambda holds its own copy of the shared ExitState, so it still works after the builder's
// members have been moved into the application; the quit itself is posted through run_on_main.
std::function<void(int)> AppBuilder::exit_callback() {
  return [state = exit_](int status) {
    state->status = status;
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
  // Without a display the process exits with status 1 before anything else is built.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running the application: cannot open the display\n");
    std::fflush(stderr);
    std::exit(1);
  }
  // Never destroyed: quitting ends the process, and tasks still running (a
  // recognition, a companion program's pump) may use the app until then.
  auto* app =
      new AppImpl(AppParts{std::move(ctx), options_, std::move(paths_), events_, std::move(allowances_),
                           std::move(services_), std::move(commands_), std::move(local_servers_), std::move(chat_)});
  int status = app->run(std::move(setup_));
  app->stop_events();
  // A nonzero status from the application wins; otherwise the exit callback's value is used.
  // Example: exit_callback(3) followed by a loop that ends with 0 gives 3.
  return status != 0 ? status : exit_->status.load();
}

// ---- application ----

AppImpl::AppImpl(AppParts parts)
    : parts_(std::move(parts)),
      app_origin_(ctx_.app_scheme + "://localhost"),
      runtime_("ostrel-runtime", parts_.options.runtime_threads),
      blocking_("ostrel-blocking", parts_.options.blocking_threads),
      handle_(std::make_shared<ShellAppHandle>(
          parts_.events, paths_.resource, [this](const std::string& path) -> Result<std::filesystem::path> {
            // Commands that read files the page names see what its file-system calls see.
            return PathScope(file_system_scope(ctx_.permissions), paths_, *parts_.allowances).confine(path);
          })) {
  // A copy, so the media server's origin can be added without changing the context.
  network_origins_ = ctx_.security.network_origins;
  parts_.services.push_back(
      std::make_unique<WindowService>([this](const std::string& label) { return window(label); }));
  // The media player streams recordings over loopback; without it nothing plays, the rest works.
  if (auto media = MediaServer::start(paths_.cache, *parts_.allowances)) {
    media_ = std::move(*media);
    // The port is recorded so that links to this server are never handed to the desktop.
    parts_.local_servers->add_port(media_->port());
    page_csp_ = admit_media_origin(ctx_.security.csp, media_->origin());
    network_origins_.push_back(media_->origin());
  } else {
    std::fprintf(stderr, "Media streaming unavailable: %s\n", media.error().c_str());
    page_csp_ = ctx_.security.csp;
  }
  // Failing to open the refusing port is only logged; refusing_port_ stays empty.
  if (auto refusing = RefusingPort::open()) {
    refusing_port_ = std::move(*refusing);
  } else {
    std::fprintf(stderr, "Unlisted hosts are sent to a name that never resolves: %s\n", refusing.error().c_str());
  }
  // Added even when the media server did not start, in which case it gets a null server pointer.
  parts_.services.push_back(std::make_unique<MediaService>(media_.get(), paths_.cache, *parts_.allowances));
  // Scripts that the broadcaster produces are evaluated in every view showing the app's page.
  parts_.events->attach([this](const std::string& script) { broadcast_now(script); });
  setup_web_context();
}

AppImpl::~AppImpl() { stop_events(); }

int AppImpl::run(SetupHook setup) {
  // The routing table is built once, before the first view can call.
  std::vector<Service*> services;
  // These are raw pointers. parts_ keeps the services for the application's whole life, which
  // meets the router's rule that services outlive it; the list includes the window and media
  // services added in the constructor.
  for (auto& s : parts_.services) services.push_back(s.get());
  CommandDispatcher commands = parts_.commands ? parts_.commands(*this) : CommandDispatcher();
  router_ = std::make_unique<Router>(RouterConfig{app_origin_, ctx_.window.label, &ctx_.permissions}, services,
                                     std::move(commands));

  // The page is loaded at creation only outside automation; navigation is always locked.
  create_window(ctx_.window.label, !parts_.options.automation, true);
  if (setup) {
    auto r = setup(*this);
    // A failing setup hook ends run with status 1 before the event loop starts.
    if (!r) {
      std::fprintf(stderr, "Failed to setup app: %s\n", r.error().c_str());
      std::fflush(stderr);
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

// Only windows whose GtkWindow still exists are found; otherwise the result is null.
Window* AppImpl::window(const std::string& label) {
  for (auto& w : windows_) {
    if (w->label == label && w->window) return w.get();
  }
  return nullptr;
}

void AppImpl::on_window_event(const std::string& label, WindowEventHandler handler) {
  window_handlers_.emplace(label, std::move(handler));
}

// Every handler registered for the label runs, in registration order.
void AppImpl::fire_window_event(const std::string& label, const WindowEvent& e) {
  auto [begin, end] = window_handlers_.equal_range(label);
  for (auto it = begin; it != end; ++it) it->second(e);
}

// Releases the application's `alive_` flag, which marks answers arriving after the event loop as
// dropped, then stops the broadcaster.
void AppImpl::stop_events() {
  alive_.reset();
  parts_.events->stop();
}

void AppImpl::broadcast_now(const std::string& script) {
  for (auto& v : views_) {
    // Views with no web view, or whose committed page is not of the application's origin, never
    // receive the script.
    if (!v->window->view || !is_app_uri(v->committed_uri.c_str())) continue;
    // No completion callback is passed, so the script's result is never awaited.
    webkit_web_view_evaluate_javascript(v->window->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace ostrel::shell
