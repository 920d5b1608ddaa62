#include "shell/bridge/router.hpp"

#include "shell/bridge/message.hpp"
#include "shell/bridge/permissions.hpp"

namespace ostrel::shell {

namespace {

// The command name of a message in the page's own form, {"cmd":"name",...},
// read without parsing the rest; none for any other form.
std::optional<std::string> leading_cmd(std::string_view text) {
  constexpr std::string_view kStart = R"({"cmd":")";
  if (text.substr(0, kStart.size()) != kStart) return std::nullopt;
  const auto end = text.find_first_of("\\\"", kStart.size());
  if (end == std::string_view::npos || text[end] != '"') return std::nullopt;
  return std::string(text.substr(kStart.size(), end - kStart.size()));
}

// Reads the message once, where the reader is called, and lets go of the
// page's text as soon as it is read.
args::CallArgsReader message_reader(std::string cmd, std::string_view text, std::shared_ptr<const void> owner) {
  struct Unread {
    std::string_view text;
    std::shared_ptr<const void> owner;
  };
  auto unread = std::make_shared<Unread>(Unread{text, std::move(owner)});
  return [unread, cmd = std::move(cmd)]() -> Result<args::CallArgs> {
    auto message = parse_page_message(unread->text);
    unread->text = {};
    unread->owner.reset();
    if (!message) return make_error(message.error());
    // The name the call was routed by must be the one the text ends up with.
    if (message->cmd != cmd) return make_error("malformed message: \"cmd\" is given twice");
    return args::CallArgs{std::move(message->args), std::move(message->duplicates)};
  };
}

}  // namespace

std::string call_too_large() {
  return "call too large: a call may take at most " + std::to_string(kMaxCallBytes >> 20) + " MiB";
}

bool is_origin_page(std::string_view uri, std::string_view origin) {
  return uri.size() > origin.size() && uri.substr(0, origin.size()) == origin && uri[origin.size()] == '/';
}

Router::Router(RouterConfig config, const std::vector<Service*>& services, CommandDispatcher commands)
    : config_(std::move(config)), commands_(std::move(commands)) {
  // The first service of a name wins, as registered.
  for (Service* s : services) services_.emplace(s->name(), s);
}

Service* Router::find_service(std::string_view name) const {
  auto it = services_.find(name);
  return it == services_.end() ? nullptr : it->second;
}

bool Router::route_later(const Caller& caller, const std::string& cmd, args::CallArgsReader read,
                         const Responder& respond) const {
  constexpr std::string_view kPlugin = "plugin:";
  if (cmd.rfind(kPlugin, 0) != 0) {
    if (caller.window_label != config_.main_window_label || !commands_.later) return false;
    return commands_.later(cmd, read, respond);
  }
  const std::string target = cmd.substr(kPlugin.size());
  const auto bar = target.find('|');
  if (bar == std::string::npos || bar == 0 || bar + 1 == target.size()) return false;
  const std::string service_name = target.substr(0, bar);
  auto scope = check_permission(*config_.permissions, service_name, target.substr(bar + 1),
                                CallOrigin{true, caller.window_label});
  Service* service = scope ? find_service(service_name) : nullptr;
  if (!service) return false;
  return service->call_later(target.substr(bar + 1), read, CallContext{*scope, caller.window_label}, respond);
}

void Router::route(const Caller& caller, std::optional<std::string_view> text, const Responder& respond,
                   std::shared_ptr<const void> owner) const {
  // Only the application's own page, in a view whose committed page is ours,
  // gets any answer but a refusal; its message is not even read.
  if (!is_app_page(caller.page_uri)) return respond(make_error("refused: the page is not the application's own"));
  if (!text) return respond(make_error("malformed message: expected a JSON object with \"cmd\" and \"args\""));
  if (text->size() > kMaxCallBytes) return respond(make_error(call_too_large()));
  if (owner && text->size() >= kReadLaterBytes) {
    if (auto cmd = leading_cmd(*text);
        cmd && route_later(caller, *cmd, message_reader(*cmd, *text, owner), respond))
      return;
  }
  auto message = parse_page_message(*text);
  if (!message) return respond(make_error(message.error()));
  const std::string& cmd = message->cmd;

  constexpr std::string_view kPlugin = "plugin:";
  if (cmd.rfind(kPlugin, 0) != 0) {
    // The application's commands belong to window `main` alone.
    if (caller.window_label != config_.main_window_label) {
      return respond(
          make_error("command " + cmd + " refused: only window " + config_.main_window_label + " may call it"));
    }
    if (!commands_.now || !commands_.now(cmd, message->args, message->duplicates, respond)) {
      respond(make_error("command " + cmd + " not found"));
    }
    return;
  }

  const std::string target = cmd.substr(kPlugin.size());
  const auto bar = target.find('|');
  if (bar == std::string::npos || bar == 0 || bar + 1 == target.size()) {
    return respond(make_error("malformed command name: " + cmd));
  }
  const std::string service_name = target.substr(0, bar);
  const std::string operation = target.substr(bar + 1);
  auto scope = check_permission(*config_.permissions, service_name, operation, CallOrigin{true, caller.window_label});
  if (!scope) return respond(make_error(scope.error()));
  Service* service = find_service(service_name);
  if (!service) return respond(make_error("the " + service_name + " service is not supported by this shell"));
  service->call(operation, message->args, CallContext{*scope, caller.window_label}, respond);
}

}  // namespace ostrel::shell
