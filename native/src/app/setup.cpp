#include "app/setup.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/capture_worker.hpp"
#include "app/window_chrome.hpp"
#include "audio/model_location.hpp"
#include "core/event_bridge.hpp"
#include "logging/tracing.hpp"
#include "platform/app_dirs.hpp"
#include "platform/atomic_file.hpp"
#include "platform/utf8.hpp"
#include "shell/page_services/deep_link_service.hpp"

namespace ostrel::app {

Result<std::string> get_path_str(const AppHandle& app, const std::string& relative) {
  std::printf("Trying to load path: %s\n", relative.c_str());
  auto dir = app.resource_dir();
  if (!dir) return make_error("failed to resolve path");
  std::string resolved = (*dir / relative).string();
  if (!platform::is_valid_utf8(resolved)) {
    return make_error("Failed to convert OsStr to str");
  }
  std::printf("Resolved path to: %s\n", resolved.c_str());
  std::fflush(stdout);
  return resolved;
}

namespace {

// Later launches hand their URLs over; they reach the page and raise the window.
void listen_for_deep_links(shell::App& app, const DeepLinkSetup& setup) {
  auto executable = platform::executable_path();
  auto registered = executable ? shell::register_url_scheme(app.context().identity.identifier,
                                                            app.context().deep_link_scheme, executable->string())
                               : Result<void>(make_error(executable.error()));
  if (!registered) {
    logging::warn("noteloom", "could not register the ostrel URL scheme", {{"error", registered.error()}});
  }
  if (!setup.socket_path || !setup.listener) return;
  auto listener = shell::InstanceListener::start(*setup.socket_path, app.context().deep_link_scheme, [&app](std::vector<std::string> urls) {
    if (shell::Window* w = app.window("main")) gtk_window_present(w->window);
    if (!urls.empty()) app.emit(shell::kDeepLinkEvent, urls);
  });
  if (!listener) {
    logging::warn("noteloom", "other launches cannot reach this one", {{"error", listener.error()}});
    return;
  }
  *setup.listener = std::move(listener).value();
}

// Temp files of writes a crash cut short (store files, the page's files in
// the cache, the desktop entry) are removed once, in the background. When
// this run is the only one (it holds the listener later launches reach), the
// app's own folders are written only by it from now on (the page makes no
// call before setup ends), so whatever was there before it is left over,
// however young. Beside another run, and in the shared folder of desktop
// entries, a temp file may be a write under way: it goes once 5 minutes old.
void remove_left_over_temp_files(shell::App& app, bool only_run) {
  const shell::AppPaths& paths = app.paths();
  std::string entry = app.context().identity.identifier + ".desktop";
  const auto started = std::filesystem::file_time_type::clock::now();
  const auto settled = started - std::chrono::minutes(5);
  const auto own = only_run ? started : settled;
  app.blocking_pool().spawn([data = paths.data, cache = paths.cache, entry, own, settled] {
    std::size_t removed = 0;
    if (!data.empty()) removed += platform::remove_stale_temp_files(data, own, false);
    if (!cache.empty()) removed += platform::remove_stale_temp_files(cache, own, true);
    if (auto shared = platform::base_dir(platform::BaseDir::Data))
      removed += platform::remove_stale_temp_files(*shared / "applications", settled, false, entry);
    if (removed > 0) logging::info("noteloom", "removed left-over temp files", {{"count", std::to_string(removed)}});
  });
}

}  // namespace

Result<void> on_setup(shell::App& app, SetupEndpoints ep, DeepLinkSetup deep_link) {
  shell::Window* main = app.window("main");
  if (!main) return make_error("window main does not exist");
  gtk_widget_show_all(GTK_WIDGET(main->window));
  gtk_window_present(main->window);

  auto chrome_model = attach_window_chrome(app, *main);
  OSTREL_TRY(apply_window_chrome(chrome_model));
  app.on_window_event("main", [chrome_model](const shell::WindowEvent& e) { on_main_window_event(chrome_model, e); });

  auto model_path = OSTREL_TRY(get_path_str(*app.handle(), "resources/models/ggml-base.en.bin"));
  model_path = audio::locate_model(model_path).string();
  auto capture_path = OSTREL_TRY(get_path_str(*app.handle(), "resources/recorded.wav"));

  listen_for_deep_links(app, deep_link);
  remove_left_over_temp_files(app, deep_link.listener && *deep_link.listener);

  start_transcriber_worker(model_path, capture_path, ep.event_tx, ep.commands);

  app.async_runtime().spawn_long([in = ep.proc_input, out = ep.proc_output_tx] {
    auto r = async_process_model(*in, *out);
    (void)r;  // nobody reads the forwarder's result
  });
  app.async_runtime().spawn_long([handle = app.handle(), events = ep.proc_output] { emit_loop(handle, *events); });
  return {};
}

}  // namespace ostrel::app
