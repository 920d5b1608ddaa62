// Native start-up, strictly in order: logging, the speech library's log bridge,
// channels, the shell with its services, the application context on its own
// 8 MiB thread, then the event loop.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/automation_address.hpp"
#include "app/commands_wiring.hpp"
#include "app/endpoint_admission.hpp"
#include "app/endpoint_setting.hpp"
#include "app/services_wiring.hpp"
#include "app/setup.hpp"
#include "app/startup.hpp"
#include "context/app_context.hpp"
#include "core/commands.hpp"
#include "core/executor.hpp"
#include "logging/tracing.hpp"
#include "platform/allocator.hpp"
#include "platform/app_dirs.hpp"
#include "shell/host/app.hpp"
#include "shell/host/deep_link.hpp"
#include "shell/page_services/deep_link_service.hpp"
#include "shell/page_services/endpoints_service.hpp"

namespace {

using namespace ostrel;

struct ContextThread {
  std::string api_endpoint;
  std::unique_ptr<context::AppContext> result;
  bool failed = false;
};

// Builds the application context on a thread with an 8 MiB stack and waits for it.
std::unique_ptr<context::AppContext> build_context_on_big_stack(const std::string& api_endpoint) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  ContextThread job;
  job.api_endpoint = api_endpoint;
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* j = static_cast<ContextThread*>(arg);
        try {
          j->result = std::make_unique<context::AppContext>(context::build_app_context(j->api_endpoint));
        } catch (...) {
          j->failed = true;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) app::end_start_up("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (job.failed || !job.result) {
    std::fprintf(stderr, "the application context failed during creation\n");
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(job.result);
}

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  platform::keep_heap_between_requests();
  const bool automation = has_flag(argc, argv, "--automation");
  // The automation session's address, held from the first moment until the web context listens there.
  std::shared_ptr<app::AutomationAddressHold> session_address;
  if (auto address = automation ? app::automation_address_from_environment() : std::nullopt) {
    auto held = app::AutomationAddressHold::take(*address, std::chrono::seconds(5));
    if (!held) app::end_start_up("ostrel: " + held.error());
    session_address = std::make_shared<app::AutomationAddressHold>(std::move(held).value());
  }
  // One instance per user: a later launch hands its ostrel: URLs to the
  // running one and ends.
  auto launch_urls = shell::scheme_urls(std::vector<std::string>(argv + 1, argv + argc), "ostrel");
  // URLs travel on as JSON text, which must be UTF-8.
  if (shell::first_invalid_url(launch_urls)) {
    std::fprintf(stderr, "ostrel: refused: a URL argument is not valid UTF-8 text\n");
    return 2;
  }
  // Taken before anything can ask the user: a launch while the start-up
  // question is open hands over to this one, and its URLs wait for the page.
  auto links = std::make_shared<shell::LaunchLinks>();
  links->arrived(launch_urls);
  std::unique_ptr<shell::InstanceListener> instance_listener;
  std::string unreachable_because;
  if (auto socket = shell::instance_socket_path()) {
    // An instance started by an automation session always runs.
    auto claim = shell::claim_instance(*socket, "ostrel", launch_urls, !automation,
                                       [links](std::vector<std::string> urls) { links->arrived(std::move(urls)); });
    if (claim.handed_over) return 0;
    instance_listener = std::move(claim.listener);
    unreachable_because = std::move(claim.problem);
  } else {
    std::fprintf(stderr, "ostrel: later launches cannot hand over to this one: %s\n", socket.error().c_str());
  }

  // 1-2. The start-up runtime lives as long as the process: the span exporter batches on it.
  auto startup_runtime = app::create_startup_runtime();
  auto logging_guard = app::start_logging(*startup_runtime);

  // 3. The speech library's own log lines join the stream.
  app::install_speech_log_bridge();
  if (!unreachable_because.empty()) {
    logging::warn("noteloom", "other launches cannot reach this one", {{"error", unreachable_because}});
  }

  // 4. Channels.
  auto [proc_in_tx, proc_in_rx] = make_channel<ResponseEvent>(1);
  auto [proc_out_tx, proc_out_rx] = make_channel<ResponseEvent>(1);
  auto [commands_tx, commands_rx] = make_unbounded_channel<StreamCommand>();
  SharedEventSender event_tx(std::move(proc_in_tx));
  auto commands = std::make_shared<LockedCommandReceiver>();
  commands->rx = std::move(commands_rx);
  // main keeps its own sender for the life of the process.
  static Sender<StreamCommand> main_command_tx = commands_tx;

  // 5. The shell, its services and the commands in order.
  shell::ShellOptions options;
  options.automation = automation;
  if (session_address) options.before_web_context = [session_address] { session_address->release(); };
  const shell::AppPaths paths = shell::resolve_app_paths();
  shell::AppBuilder builder(paths);
  builder.options(options);
  // The maker's service address of this run. The page can write the setting,
  // so another origin than the built-in one is asked about first, before any
  // page exists.
  app::ServiceChoices choices{
      app::make_dialog_provider(automation), {}, shell::endpoint_overrides_from_environment(automation)};
  const bool unanswerable = automation && !app::dialogs_scripted(automation);
  choices.api_endpoint = app::admit_api_endpoint(app::read_api_endpoint_setting(paths.data), paths.config,
                                                 unanswerable ? app::decline_unasked() : app::ask_with(*choices.dialogs));
  app::add_services_before_commands(builder, std::make_unique<shell::DeepLinkService>(links), choices);

  // The commands get the shared event sender and a copy of main's command
  // sender behind its own lock.
  AsyncProcInputTx state{event_tx, LockedSender<StreamCommand>(commands_tx)};
  builder.commands([state](shell::App& a) { return app::command_dispatcher(a, state); });
  app::add_store_service(builder);

  app::SetupEndpoints endpoints{event_tx, commands, std::make_shared<Receiver<ResponseEvent>>(std::move(proc_in_rx)),
                                std::make_shared<Sender<ResponseEvent>>(std::move(proc_out_tx)),
                                std::make_shared<Receiver<ResponseEvent>>(std::move(proc_out_rx))};
  builder.setup([endpoints, links, only_run = instance_listener != nullptr](shell::App& a) {
    return app::on_setup(a, endpoints, links, only_run);
  });
  app::add_sql_service(builder, automation);

  // 6. The application context.
  // The policy and the network layer name the admitted address.
  auto context = build_context_on_big_stack(choices.api_endpoint);
  // Tests stand in for outside services on loopback; release runs never reach them.
  if (automation) {
    std::vector<std::string> stand_in_bases;
    for (const auto& [service, base] : choices.stand_ins) stand_in_bases.push_back(base);
    context::admit_loopback_connections(*context, stand_in_bases);
  }

  // 7. The event loop.
  int status = builder.run(std::move(*context));
  // Quitting ends the process: the capture worker and the event tasks are not
  // joined. Later launches no longer reach this one; the log stream is flushed.
  instance_listener.reset();
  logging_guard.reset();
  std::fflush(stdout);
  std::fflush(stderr);
  if (builder.restart_requested()) {
    auto failed = platform::exec_self(argv);
    std::fprintf(stderr, "could not restart: %s\n", failed.message.c_str());
  }
  std::_Exit(status);
}
