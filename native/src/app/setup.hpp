#pragma once
// The setup step the shell runs once the application is built.
#include <memory>
#include <string>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "core/capture_events.hpp"
#include "shell/host/app.hpp"
#include "shell/host/deep_link.hpp"

namespace ostrel::app {

// The channel endpoints that the setup step hands to their owners.
struct SetupEndpoints {
  SharedEventSender event_tx;
  std::shared_ptr<LockedCommandReceiver> commands;
  std::shared_ptr<Receiver<ResponseEvent>> proc_input;
  std::shared_ptr<Sender<ResponseEvent>> proc_output_tx;
  std::shared_ptr<Receiver<ResponseEvent>> proc_output;
};

// What the URL-scheme service needs once the application exists.
struct DeepLinkSetup {
  std::optional<std::string> socket_path;  // none: no runtime directory
  std::unique_ptr<shell::InstanceListener>* listener = nullptr;  // kept by main
};

Result<void> on_setup(shell::App& app, SetupEndpoints endpoints, DeepLinkSetup deep_link);
Result<std::string> get_path_str(const AppHandle& app, const std::string& relative);

}  // namespace ostrel::app
