#pragma once
// The way of one call from the page to its answer, without any GTK: the
// origin verdict (only the application's own page gets an answer), the
// message parse, the command dispatcher for the application's commands
// (window `main` only), and for services the permission check and the
// lookup in the service table. Built once when the application starts.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/permission_table.hpp"
#include "core/commands.hpp"
#include "shell/contract/service.hpp"

namespace ostrel::shell {

// Answers the application's own commands.
struct CommandDispatcher {
  // False when the name is not a command. `duplicates` names the keys the
  // page's text gave twice inside `args`.
  std::function<bool(const std::string& name, const nlohmann::json& args, const args::DuplicateKeys& duplicates,
                     const Responder& respond)>
      now;
  // Takes a large call whose arguments `read` reads on the command's own
  // worker; false, without answering, when the command is read at once.
  std::function<bool(const std::string& name, const args::CallArgsReader& read, const Responder& respond)> later;
};

// A message at least this long is read off the thread that delivers the
// page's messages when its target can read it on a worker of its own.
inline constexpr std::size_t kReadLaterBytes = 64 << 10;

// The largest call the page may send, message or request body: the app's
// own largest (a meeting's row, its writes in parts) with a margin. A bigger
// one is refused before it is read whole.
inline constexpr std::size_t kMaxCallBytes = 64 << 20;
// The refusal of a call over kMaxCallBytes.
std::string call_too_large();

// True when `uri` is a page of `origin` ("app://localhost"): the origin and then a "/".
bool is_origin_page(std::string_view uri, std::string_view origin);

// Who sent the call: the page the view has committed, and its window.
struct Caller {
  std::string page_uri;
  std::string window_label;
};

struct RouterConfig {
  std::string app_origin;         // "app://localhost"
  std::string main_window_label;  // "main"
  const context::PermissionTable* permissions = nullptr;
};

class Router {
 public:
  // Services are looked up by name; they must outlive the router.
  Router(RouterConfig config, const std::vector<Service*>& services, CommandDispatcher commands);

  // Answers through `respond` exactly once, now or later. `message` is the
  // page's JSON text, none when the page sent something that is not JSON.
  // With `owner`, which keeps the text alive, a large message may be read
  // later on its target's worker; without it the text is read in the call.
  void route(const Caller& caller, std::optional<std::string_view> message, const Responder& respond,
             std::shared_ptr<const void> owner = nullptr) const;

  bool is_app_page(std::string_view uri) const { return is_origin_page(uri, config_.app_origin); }
  Service* find_service(std::string_view name) const;

 private:
  // Hands a large message to its target unread; false when the target reads
  // it at once (or the call is refused, which the ordinary way answers).
  bool route_later(const Caller& caller, const std::string& cmd, args::CallArgsReader read,
                   const Responder& respond) const;
  RouterConfig config_;
  std::map<std::string, Service*, std::less<>> services_;
  CommandDispatcher commands_;
};

}  // namespace ostrel::shell
