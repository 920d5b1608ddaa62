#pragma once
// The `ostrel:` URL scheme: one running instance per user. A second launch
// hands its URLs to the first over a socket in the runtime directory and exits;
// the first turns them into the event "deep-link://new-url".
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace ostrel::shell {

// The URLs of the scheme among the command-line arguments.
std::vector<std::string> scheme_urls(const std::vector<std::string>& args, const std::string& scheme);

// The socket path of the running instance, or nullopt without a runtime directory.
std::optional<std::string> instance_socket_path();

// Hands the URLs to a running instance. True when one took them.
bool forward_to_running_instance(const std::string& socket_path, const std::vector<std::string>& urls);

// Listens for later launches on the main loop; each delivers its URLs.
class InstanceListener {
 public:
  using Handler = std::function<void(std::vector<std::string> urls)>;
  static Result<std::unique_ptr<InstanceListener>> start(const std::string& socket_path, std::string scheme,
                                                         Handler on_urls);
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;
  struct Impl;

 private:
  InstanceListener() = default;
  std::unique_ptr<Impl> impl_;
};

// Writes the desktop entry for the scheme and makes it the scheme's handler.
Result<void> register_url_scheme(const std::string& identifier, const std::string& scheme,
                                 const std::string& executable);

}  // namespace ostrel::shell
