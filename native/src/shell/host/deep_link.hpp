#pragma once
// The `ostrel:` URL scheme: one running instance per user. A second launch
// hands its URLs to the first over a socket in the runtime directory and exits;
// the first turns them into the event "deep-link://new-url".
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace ostrel::shell {

// The URLs of the scheme among the command-line arguments.
std::vector<std::string> scheme_urls(const std::vector<std::string>& args, const std::string& scheme);

// The socket path of the running instance, in the user's runtime directory;
// an error when there is none or it is not the user's own (owned by the
// user, mode 0700), since URLs carry sign-in tokens.
Result<std::string> instance_socket_path();

enum class Handover {
  None,     // nobody listens, the listener is another user's, or the URLs cannot travel
  Taken,    // the running instance said it took them, or is alive and has not read them within `wait`
  Dropped,  // the connection closed before it said so: it was ending, or is of an earlier build
};

// Hands the URLs to a running instance of the same user and waits for it to
// say it took them.
Handover forward_to_running_instance(const std::string& socket_path, const std::vector<std::string>& urls,
                                     std::chrono::milliseconds wait = std::chrono::seconds(30));

// The first of `urls` that is not valid UTF-8 text, if any: such a launch is
// refused (URLs travel as JSON text).
std::optional<std::string> first_invalid_url(const std::vector<std::string>& urls);

// Listens for later launches on the main loop; each delivers its URLs. The
// instance that listens holds a lock beside the socket for its whole life, so
// of two launches at once only one takes the socket; the kernel lets the lock
// go with a killed process. Only the listener that made the socket removes
// it, and only while it is still the one it made.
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

// What a launch turned out to be once it looked for the running instance.
struct InstanceClaim {
  std::unique_ptr<InstanceListener> listener;  // this launch is the instance
  bool handed_over = false;                    // a running instance took the URLs: this launch ends
  std::string problem;                         // neither: it runs on, and later launches cannot reach it
};

// Hands `urls` to the running instance of this user, or becomes the instance.
// Of two launches at once one becomes it and the other hands over, waiting
// at most `patience` for the first to listen. Without `hand_over` (a run an
// automation session drives) it never hands over, and becomes the instance
// only when none runs.
InstanceClaim claim_instance(const std::string& socket_path, const std::string& scheme,
                             const std::vector<std::string>& urls, bool hand_over, InstanceListener::Handler on_urls,
                             std::chrono::milliseconds patience = std::chrono::seconds(10));

// Writes the desktop entry for the scheme and makes it the scheme's handler.
Result<void> register_url_scheme(const std::string& identifier, const std::string& scheme,
                                 const std::string& executable);

}  // namespace ostrel::shell
