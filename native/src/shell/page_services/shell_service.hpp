#pragma once
// Companion programs for the page (execute, spawn, stdin_write) and opening
// web and mail links in the default browser. Children end with the app:
// killed when the service is destroyed, and by the kernel when the main
// thread ends.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "context/companion_programs.hpp"
#include "core/executor.hpp"
#include "shell/contract/service.hpp"
#include "shell/page_services/child_process.hpp"
#include "shell/page_services/credential_store.hpp"
#include "shell/page_services/dialog_service.hpp"

namespace ostrel::shell {

// Opens a URL in the user's default handler; answers an error text on failure.
using UrlOpener = std::function<ostrel::Result<void>(const std::string& url)>;
// Asks the user a question in the app's own dialog; answers once, from any thread.
using AskUser = std::function<void(const DialogRequest& question, std::function<void(bool accepted)> answered)>;

struct ShellServiceOptions {
  // Companion programs are looked up here, beside the executable; never in
  // the resource directory or anywhere else the page reaches.
  std::filesystem::path executable_dir;
  // ffmpeg and ffprobe fall back to the system's copies.
  std::filesystem::path system_bin_dir = "/usr/bin";
  UrlOpener open_url;
  // Links carrying one of these secrets are not opened.
  std::shared_ptr<CredentialStore> credentials;
  std::vector<std::string> secret_names;
  // A link opens at once only within `click_window` after a click or key
  // press in a page (ServiceContext::user_input); otherwise the user is
  // asked, and without a way to ask it is refused. A host the user said yes
  // to opens without asking for the rest of the run.
  AskUser ask;
  std::chrono::steady_clock::duration click_window = std::chrono::seconds(5);
};

// Default options: the running executable's directory, /usr/bin and the
// desktop's default URL handler (GIO).
ShellServiceOptions default_shell_options();

class ShellService final : public Service {
 public:
  ShellService(const ServiceContext& app, context::CompanionPrograms programs,
               ShellServiceOptions options = default_shell_options());
  ~ShellService() override;

  std::string name() const override { return "shell"; }
  // Must be called on the main thread: children are tied to the starting thread.
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx,
            Reply reply) override;

 private:
  struct Running {
    std::shared_ptr<ChildProcess> child;
  };
  struct Pump {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  ostrel::Result<std::shared_ptr<ChildProcess>> start(const nlohmann::json& args, const CallContext& ctx);
  void execute(std::shared_ptr<ChildProcess> child, Reply reply);
  void spawn(std::shared_ptr<ChildProcess> child);
  void run_pump(std::function<void()> body);
  void forget(pid_t pid);
  void stdin_write(const nlohmann::json& args, Reply reply);
  void open(const nlohmann::json& args, Reply reply);
  // Folders the page can write into (the application cache).
  std::vector<std::filesystem::path> page_writable_dirs() const;

  const AppPaths& paths_;
  EventSink& events_;
  const RuntimeAllowances& allowances_;
  const LocalServers& local_servers_;
  const UserInput& user_input_;
  context::CompanionPrograms programs_;
  ShellServiceOptions options_;
  std::mutex mutex_;
  std::map<pid_t, Running> running_;
  std::vector<Pump> pumps_;
  // Set while the service is destroyed: the app around the event sink and the
  // replies is going away, so killed children report nothing.
  std::atomic<bool> closing_{false};
  // Hosts the user said yes to, and whether a question is open (one at a time).
  struct LinkAnswers {
    std::mutex mutex;
    std::set<std::string> accepted;
    bool asking = false;
  };
  std::shared_ptr<LinkAnswers> link_answers_ = std::make_shared<LinkAnswers>();
  ostrel::Executor worker_;  // stdin writes (in call order) and URL opening
};

// "http", "https" and "mailto" links only; `open` also refuses links to the
// app's own loopback servers, links carrying a stored secret, and links that
// browsers and curl could read differently (link_policy.hpp).
bool is_openable_url(const std::string& url);

// Where "binaries/<name>" lives (its real path), or an error when it is
// nowhere but inside `page_writable`.
ostrel::Result<std::filesystem::path> locate_program(const std::string& program, const ShellServiceOptions& options,
                                                     const std::vector<std::filesystem::path>& page_writable);

}  // namespace ostrel::shell
