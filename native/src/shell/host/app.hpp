#pragma once
// The desktop shell's host: one GTK window per declared window label, each
// holding a WebKit view over which a transparent title-bar layer lies; the
// page's calls go to the router, events come back through the broadcaster.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/result.hpp"
#include "context/app_context.hpp"
#include "core/app_handle.hpp"
#include "core/executor.hpp"
#include "shell/bridge/event_broadcaster.hpp"
#include "shell/bridge/router.hpp"
#include "shell/contract/app_paths.hpp"
#include "shell/contract/service.hpp"
#include "shell/host/window_events.hpp"
#include "shell/page_services/chat_relay.hpp"
#include "shell/page_services/runtime_allowance_list.hpp"

namespace ostrel::shell {

class App;

struct ShellOptions {
  bool automation = false;  // let a WebDriver session drive the views
  std::size_t runtime_threads = 4;
  std::size_t blocking_threads = 2;  // long-running commands (speech recognition)
  // Runs once, after the app's own loopback servers took their ports and
  // right before the web context is made (and listens for automation).
  std::function<void()> before_web_context;
};

struct Window {
  std::string label;
  GtkWindow* window = nullptr;
  GtkOverlay* overlay = nullptr;
  WebKitWebView* view = nullptr;
  GtkFixed* titlebar_layer = nullptr;  // transparent layer over the page's top-left corner
};

// Makes the application's command dispatcher, once, when the application exists.
using CommandsFactory = std::function<CommandDispatcher(App&)>;
using SetupHook = std::function<Result<void>(App&)>;
using WindowEventHandler = std::function<void(const WindowEvent&)>;

class AppBuilder {
 public:
  explicit AppBuilder(AppPaths paths);
  AppBuilder& options(ShellOptions o);
  AppBuilder& service(std::unique_ptr<Service> s);
  AppBuilder& commands(CommandsFactory factory);
  AppBuilder& setup(SetupHook hook);
  // Takes the page's chat requests on its own origin and sends them on.
  AppBuilder& chat_relay(std::unique_ptr<ChatRelay> relay);
  // What services keep from their construction on; it lives as long as the
  // application.
  ServiceContext service_context() const { return {*paths_, *events_, *allowances_, *local_servers_, *user_input_}; }
  // Ends the event loop with a status, from any thread; usable before run().
  std::function<void(int)> exit_callback();
  // Ends the event loop and starts the executable again.
  std::function<void()> restart_callback();
  // Builds the application, creates its windows, runs the setup hook and the
  // event loop. Returns the process exit status.
  int run(context::AppContext ctx);
  bool restart_requested() const { return exit_->restart; }

 private:
  ShellOptions options_;
  std::unique_ptr<AppPaths> paths_;
  std::shared_ptr<EventBroadcaster> events_;
  std::unique_ptr<RuntimeAllowanceList> allowances_;
  std::unique_ptr<LocalServers> local_servers_;
  std::unique_ptr<UserInput> user_input_;
  std::vector<std::unique_ptr<Service>> services_;
  std::unique_ptr<ChatRelay> chat_;
  CommandsFactory commands_;
  SetupHook setup_;
  struct ExitState {
    std::atomic<int> status{0};
    std::atomic<bool> restart{false};
  };
  std::shared_ptr<ExitState> exit_ = std::make_shared<ExitState>();
};

class App {
 public:
  virtual ~App() = default;
  virtual Window* window(const std::string& label) = 0;
  virtual std::shared_ptr<AppHandle> handle() = 0;
  virtual Executor& async_runtime() = 0;
  virtual Executor& blocking_pool() = 0;
  virtual const AppPaths& paths() const = 0;
  virtual const context::AppContext& context() const = 0;
  virtual void on_window_event(const std::string& label, WindowEventHandler handler) = 0;
  // Broadcasts to every view showing the application's own page; any thread.
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
  virtual void quit(int status) = 0;
};

}  // namespace ostrel::shell
