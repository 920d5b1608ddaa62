#pragma once
// The running application behind App. Internal to the shell's host.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gobject.hpp"
#include "shell/bridge/calls_in_flight.hpp"
#include "shell/host/shared_script_context.hpp"
#include "shell/host/app.hpp"
#include "shell/host/exact_host_proxy.hpp"
#include "shell/host/media_server.hpp"
#include "shell/host/network_gate.hpp"
#include "shell/page_services/chat_relay.hpp"

namespace ostrel::shell {

class AppImpl;

// Per-view bookkeeping: which window it is and the origin of its committed page.
struct ViewState {
  AppImpl* app = nullptr;
  Window* window = nullptr;
  std::string committed_uri;
  platform::GObjectPtr<WebKitUserContentManager> content_manager;
};

// Lives as long as any copy of the handle; fails once the application has ended.
class ShellAppHandle final : public AppHandle {
 public:
  using ReadCheck = std::function<Result<std::filesystem::path>(const std::string&)>;
  ShellAppHandle(std::shared_ptr<EventBroadcaster> events, std::filesystem::path resource, ReadCheck readable)
      : events_(std::move(events)), resource_(std::move(resource)), readable_(std::move(readable)) {}
  Result<void> emit(const std::string& event, const nlohmann::json& payload) override {
    return events_->broadcast(event, payload);
  }
  std::optional<std::filesystem::path> resource_dir() const override {
    if (resource_.empty()) return std::nullopt;
    return resource_;
  }
  Result<std::filesystem::path> page_readable(const std::string& path) const override { return readable_(path); }

 private:
  std::shared_ptr<EventBroadcaster> events_;
  std::filesystem::path resource_;
  ReadCheck readable_;
};

// What the builder hands over; kept, at the same addresses, for good.
struct AppParts {
  context::AppContext ctx;
  ShellOptions options;
  std::unique_ptr<AppPaths> paths;
  std::shared_ptr<EventBroadcaster> events;
  std::unique_ptr<RuntimeAllowanceList> allowances;
  std::vector<std::unique_ptr<Service>> services;
  CommandsFactory commands;
  std::unique_ptr<LocalServers> local_servers;
  std::unique_ptr<ChatRelay> chat;  // none: the chat route answers that it is not offered
  std::unique_ptr<UserInput> user_input;  // when the user last clicked or pressed a key in a page
};

class AppImpl final : public App {
 public:
  explicit AppImpl(AppParts parts);
  ~AppImpl() override;

  int run(SetupHook setup);
  // After the event loop: events from other threads are dropped from now on.
  void stop_events();

  // App
  Window* window(const std::string& label) override;
  std::shared_ptr<AppHandle> handle() override { return handle_; }
  Executor& async_runtime() override { return runtime_; }
  Executor& blocking_pool() override { return blocking_; }
  const AppPaths& paths() const override { return *parts_.paths; }
  const context::AppContext& context() const override { return parts_.ctx; }
  void on_window_event(const std::string& label, WindowEventHandler handler) override;
  void emit(const std::string& event, const nlohmann::json& payload) override { parts_.events->emit(event, payload); }
  void quit(int status) override;

  // Internal, main thread only.
  void handle_message(ViewState& view, JSCValue* value, WebKitScriptMessageReply* reply);
  void handle_app_scheme(WebKitURISchemeRequest* request);
  void handle_body_call(WebKitURISchemeRequest* request);
  void handle_chat_request(WebKitURISchemeRequest* request);
  // Sends the page's chat request on once its body is in.
  void relay_chat_request(WebKitURISchemeRequest* request, std::string body);
  // Routes a call's body as a message from `view`; `owner` keeps the text alive.
  void route_body_call(WebKitWebView* view, std::string_view text, const Responder& respond,
                       std::shared_ptr<const void> owner);
  // The view's committed page and window; an empty page for a view that is gone.
  Caller caller_of(WebKitWebView* view) const;
  void handle_asset_scheme(WebKitURISchemeRequest* request);
  bool is_app_uri(const char* uri) const { return uri && is_origin_page(uri, app_origin_); }
  // A web link leaving the page (a click, window.open) opens in the browser
  // under the shell service's rules for `open`, like one the page asks for.
  void open_link_in_browser(const std::string& uri);
  void fire_window_event(const std::string& label, const WindowEvent& e);
  void record_user_input() { parts_.user_input->record(); }
  Window& create_window(const std::string& label, bool load_page, bool lock_navigation);
  WebKitWebView* view_for_automation();
  void broadcast_now(const std::string& script);
  bool theme_change_pending = false;

 private:
  void setup_web_context();

  AppParts parts_;
  const context::AppContext& ctx_ = parts_.ctx;
  const AppPaths& paths_ = *parts_.paths;
  std::string app_origin_;                     // "app://localhost"
  std::unique_ptr<MediaServer> media_;         // null when it could not start
  std::string page_csp_;                       // the context's policy, with the media server admitted
  std::vector<std::string> network_origins_;   // the context's, with the media server's
  std::unique_ptr<ExactHostProxy> host_proxy_;  // where the web view's hosts go, but listed addresses
  std::optional<RefusingPort> refusing_port_;    // in its place when it cannot run
  Executor runtime_;
  Executor blocking_;
  std::shared_ptr<ShellAppHandle> handle_;
  std::unique_ptr<Router> router_;

  // WebKit's script context that answers are read in, known but never held.
  std::shared_ptr<SharedScriptContext> shared_script_context_ = std::make_shared<SharedScriptContext>();
  CallsInFlight calls_in_flight_;  // bytes of the page's calls not yet answered
  WebKitWebContext* web_context_ = nullptr;  // owned by the GObjectPtr below
  platform::GObjectPtr<WebKitWebContext> web_context_owner_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::unique_ptr<ViewState>> views_;
  std::multimap<std::string, WindowEventHandler> window_handlers_;
  int automation_views_ = 0;
  bool main_view_claimed_ = false;
  int exit_status_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // answers after the event loop are dropped
};

}  // namespace ostrel::shell
