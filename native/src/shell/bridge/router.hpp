#pragma once
// The way of one call from the page to its answer, without any GTK: the
// origin verdict (only the application's own page gets an answer), the
// message parse, the command dispatcher for the application's commands
// (window `main` only), and for services the permission check and the
// lookup in the service table. Built once when the application starts.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/permission_table.hpp"
#include "core/commands.hpp"
#include "shell/service.hpp"

namespace ostrel::shell {

// Answers the application's own commands; false when the name is not one.
// `duplicates` names the keys the page's text gave twice inside `args`.
using CommandDispatcher = std::function<bool(const std::string& name, const nlohmann::json& args,
                                             const args::DuplicateKeys& duplicates, const Responder& respond)>;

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
  void route(const Caller& caller, std::optional<std::string_view> message, const Responder& respond) const;

  bool is_app_page(std::string_view uri) const { return is_origin_page(uri, config_.app_origin); }
  Service* find_service(std::string_view name) const;

 private:
  RouterConfig config_;
  std::map<std::string, Service*, std::less<>> services_;
  CommandDispatcher commands_;
};

}  // namespace ostrel::shell
