/*
 * Declares the application object the shell runs. AppImpl implements both App and EventSink and
 * owns the services, command dispatcher, executors, WebKit web context, windows and per-view
 * records. It hands out a shared ShellAppHandle, which holders may keep after the application is
 * gone. The members marked main-thread-only serve the WebKit callbacks for page messages and the
 * app and asset schemes. The last fields hold a bound, a lock, a condition and counters for emits
 * in flight, and stop_events is where later events from other threads start being dropped.
 */
#pragma once
// The running application behind App. Internal to the shell.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gobject.hpp"
#include "shell/app.hpp"
#include "shell/services/runtime_allowance_list.hpp"

namespace ostrel::shell {

class AppImpl;

// Per-view bookkeeping: which window it is and the origin of its committed page.
struct ViewState {
  // Plain pointers that own nothing: the application and the window live in AppImpl and its
  // windows_.
  AppImpl* app = nullptr;
  Window* window = nullptr;
  std::string committed_uri;
  platform::GObjectPtr<WebKitUserContentManager> content_manager;
};

// Lives as long as any copy of the handle; stops delivering once the app is gone.
class ShellAppHandle final : public AppHandle {
 public:
  explicit ShellAppHandle(AppImpl* app, std::filesystem::path resource) : app_(app), resource_(std::move(resource)) {}
  Result<void> emit(const std::string& event, const nlohmann::json& payload) override;
  std::optional<std::filesystem::path> resource_dir() const override;
  void detach();

 private:
  // Mutable, so const members such as resource_dir can lock it too.
  mutable std::mutex m_;
  AppImpl* app_;
  std::filesystem::path resource_;
};

class AppImpl final : public App, public EventSink {
 public:
  AppImpl(context::AppContext ctx, ShellOptions options, std::vector<std::unique_ptr<Service>> services,
          std::map<std::type_index, std::any> state, CommandDispatcher dispatcher);
  ~AppImpl() override;

  int run(SetupHook setup);
  // After the event loop: events from other threads are dropped from now on.
  void stop_events();

  // App
  Window* window(const std::string& label) override;
  // Returns a shared copy, so a holder keeps the handle alive even if the AppImpl is destroyed.
  std::shared_ptr<AppHandle> handle() override { return handle_; }
  Executor& async_runtime() override { return runtime_; }
  Executor& blocking_pool() override { return blocking_; }
  const AppPaths& paths() const override { return paths_; }
  const context::AppContext& context() const override { return ctx_; }
  void on_window_event(const std::string& label, WindowEventHandler handler) override;
  void emit(const std::string& event, const nlohmann::json& payload) override;
  void quit(int status) override;

  // Internal, main thread only.
  void handle_message(ViewState& view, JSCValue* value, WebKitScriptMessageReply* reply);
  void route_message(ViewState& view, JSCValue* value, const Responder& respond);
  void handle_app_scheme(WebKitURISchemeRequest* request);
  void handle_asset_scheme(WebKitURISchemeRequest* request);
  bool is_app_uri(const char* uri) const;
  void fire_window_event(const std::string& label, const WindowEvent& e);
  Window& create_window(const std::string& label, bool load_page, bool lock_navigation);
  WebKitWebView* view_for_automation();
  void broadcast_now(const std::string& script);
  const ViewState* view_state(WebKitWebView* view) const;
  RuntimeAllowanceList& allowances() { return allowances_; }
  bool theme_change_pending = false;

 private:
  void setup_web_context();
  Service* find_service(const std::string& name);

  context::AppContext ctx_;
  ShellOptions options_;
  std::vector<std::unique_ptr<Service>> services_;
  CommandDispatcher dispatcher_;
  AppPaths paths_;
  Executor runtime_;
  Executor blocking_;
  std::shared_ptr<ShellAppHandle> handle_;
  RuntimeAllowanceList allowances_;

  WebKitWebContext* web_context_ = nullptr;  // owned by platform::GObjectPtr below
  platform::GObjectPtr<WebKitWebContext> web_context_owner_;
  // Each window is held through a unique_ptr, so its address stays the same when the vector grows.
  std::vector<std::unique_ptr<Window>> windows_;
  // Held through unique_ptr for the same reason: a ViewState& given to handle_message or
  // route_message stays valid while more views are added.
  std::vector<std::unique_ptr<ViewState>> views_;
  // A multimap, so several handlers may be registered under one window label.
  std::multimap<std::string, WindowEventHandler> window_handlers_;
  std::string app_origin_;  // "app://localhost"
  int automation_views_ = 0;
  bool main_view_claimed_ = false;
  int exit_status_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // watched by queued main-loop work
  // The same bound as EventBroadcaster::kMaxInFlight (16).
  static constexpr int kMaxEmitsInFlight = 16;
  std::mutex emit_mutex_;
  std::condition_variable emit_room_;
  int emits_in_flight_ = 0;
  bool emit_stopped_ = false;
};

}  // namespace ostrel::shell
