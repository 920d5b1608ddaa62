/*
 * Turns the page's dialog calls into a checked DialogRequest, shows it through the provider, and
 * replies with the user's answer. read_dialog_request rejects the request at the first bad
 * argument, so the provider is only given requests that passed every check. The answer callback
 * widens the runtime allowances for each picked path before replying, so the page's later file
 * calls on that path can pass the scope check.
 */
#include "shell/page_services/dialog_service.hpp"

#include "platform/real_path.hpp"

namespace ostrel::shell {
namespace {

using nlohmann::json;

// A missing or null key yields an empty optional rather than an error, so every text argument is
// optional; any other non-string value fails with an error that names the key.
Result<std::optional<std::string>> text(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return make_error(std::string("\"") + key + "\" must be a string");
  return std::optional<std::string>(it->get<std::string>());
}

// Follows the same rule as `text`: a missing or null key reads as false, so the caller always gets
// a plain bool or an error.
Result<bool> flag(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return false;
  if (!it->is_boolean()) return make_error(std::string("\"") + key + "\" must be true or false");
  return it->get<bool>();
}

}  // namespace

Result<DialogRequest> read_dialog_request(const std::string& op, const json& args) {
  if (op != "message" && op != "ask" && op != "confirm" && op != "open" && op != "save") {
    return make_error("unknown dialog operation: " + op);
  }
  DialogRequest r;
  r.kind = op;
  // Title and message keep their empty defaults when absent; OSTREL_TRY returns early from
  // read_dialog_request when either is present but not a string.
  for (auto [key, target] : {std::pair{"title", &r.title}, std::pair{"message", &r.message}}) {
    if (auto v = OSTREL_TRY(text(args, key))) *target = *v;
  }
  // The page's "kind" key sets `level`, not `r.kind`, which is already the operation; when "kind"
  // is absent, level stays "info".
  if (auto level = OSTREL_TRY(text(args, "kind"))) {
    if (*level != "info" && *level != "warning" && *level != "error") {
      return make_error("\"kind\" must be info, warning or error");
    }
    r.level = *level;
  }
  r.ok_label = OSTREL_TRY(text(args, "okLabel"));
  r.cancel_label = OSTREL_TRY(text(args, "cancelLabel"));
  r.default_path = OSTREL_TRY(text(args, "defaultPath"));
  // The dialog would take the path only up to a NUL byte.
  if (r.default_path && platform::holds_nul(*r.default_path)) return make_error("\"defaultPath\" contains a NUL byte");
  r.multiple = OSTREL_TRY(flag(args, "multiple"));
  r.directory = OSTREL_TRY(flag(args, "directory"));
  if (auto it = args.find("filters"); it != args.end() && !it->is_null()) {
    if (!it->is_array()) return make_error("\"filters\" must be a list");
    for (const auto& f : *it) {
      // `value` with a null default makes a missing key fail the type test instead of throwing, so
      // {"name": "Images"} without "extensions" is rejected.
      if (!f.is_object() || !f.value("name", json()).is_string() || !f.value("extensions", json()).is_array()) {
        return make_error("a filter needs a \"name\" and a list of \"extensions\"");
      }
      FileFilter filter{f["name"].get<std::string>(), {}};
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) return make_error("filter extensions must be strings");
        filter.extensions.push_back(e.get<std::string>());
      }
      r.filters.push_back(std::move(filter));
    }
  }
  return r;
}

void DialogService::call(const std::string& operation, const json& args, const CallContext& ctx, Reply reply) {
  auto request = read_dialog_request(operation, args);
  if (!request) return reply(make_error(request.error()));
  // Captured as a pointer because the callback runs after `call` has returned.
  RuntimeAllowances* allowances = &allowances_;  // lives as long as the app
  auto req = std::move(request).value();
  // These fields are copied out because `show` only borrows `req` by reference, while the callback
  // needs them later.
  const std::string kind = req.kind;
  const bool multiple = req.multiple, directory = req.directory;
  provider_->show(req, [reply, allowances, kind, multiple, directory](DialogAnswer answer) {
    if (kind == "message" || kind == "ask" || kind == "confirm") return reply(json(answer.accepted));
    // An empty path list is a cancelled open or save dialog, and the page receives null.
    if (answer.paths.empty()) return reply(json(nullptr));
    // A file the user picked to open may be read, in later runs too; a
    // folder until the app quits. The file named in a save dialog may also
    // be written until then, and nothing beside it.
    for (const auto& p : answer.paths) {
      if (kind == "save") {
        allowances->allow_path(p, false, Access::ReadWrite);
      } else if (directory) {
        allowances->allow_path(p, true, Access::Read);
      } else {
        allowances->allow_recorded_file(p);
      }
    }
    // Only a multiple open replies with the whole list; every other case replies with the first
    // path, so a single open that returned {"/a", "/b"} replies "/a".
    if (kind == "open" && multiple) return reply(json(answer.paths));
    reply(json(answer.paths.front()));
  });
}

}  // namespace ostrel::shell
