#pragma once
// The setup step the shell runs once the application is built.
#include <memory>
#include <string>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "core/capture_events.hpp"
#include "shell/host/app.hpp"
#include "shell/page_services/deep_link_service.hpp"

namespace ostrel::app {

// The channel endpoints that the setup step hands to their owners.
struct SetupEndpoints {
  SharedEventSender event_tx;
  std::shared_ptr<LockedCommandReceiver> commands;
  std::shared_ptr<Receiver<ResponseEvent>> proc_input;
  std::shared_ptr<Sender<ResponseEvent>> proc_output_tx;
  std::shared_ptr<Receiver<ResponseEvent>> proc_output;
};

// `links`: the URLs of launches, which reach the page once the application
// exists. `only_run`: this run holds the listener later launches reach.
Result<void> on_setup(shell::App& app, SetupEndpoints endpoints, std::shared_ptr<shell::LaunchLinks> links,
                      bool only_run);
Result<std::string> get_path_str(const AppHandle& app, const std::string& relative);

}  // namespace ostrel::app
