/*
 * Serves the page's secret calls. Each call first takes a `name` argument and checks it against
 * the app's fixed list of secret names, then dispatches on the operation. Every keyring access
 * runs on `worker_`, off the calling thread, and answers through `answer_on`. Names in
 * `shell_held_` pass the check but are refused for "get" alone, so "has", "set" and "delete" still
 * reach them.
 */
#include "shell/page_services/secrets_service.hpp"

#include <algorithm>

#include "shell/page_services/background.hpp"
#include "shell/page_services/call_args.hpp"

namespace ostrel::shell {
using nlohmann::json;

namespace {

// Only the app's own names, one holding a control character refused first.
ostrel::Result<void> check_secret_name(const std::string& name) {
  if (name.empty()) return make_error("the secret's name is empty");
  // Checked first: the keyring reads a name as a C string, so "notion-key\0x"
  // would reach the entry "notion-key".
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return make_error("the secret's name holds a control character");
  }
  const auto& names = app_secret_names();
  // Exact, case-sensitive match: "API-KEY" or "api-key " is refused.
  if (std::find(names.begin(), names.end(), name) == names.end()) return make_error("unknown secret name: " + name);
  return {};
}

}  // namespace

const std::vector<std::string>& app_secret_names() {
  // A function-local static is built once, on the first call, even when several threads make that
  // first call at once.
  static const std::vector<std::string> names = {"api-key", kNotionKeyName, "idToken"};
  return names;
}

SecretsService::SecretsService(std::shared_ptr<CredentialStore> store, std::vector<std::string> shell_held)
    : store_(std::move(store)), shell_held_(std::move(shell_held)), worker_("secrets", 1) {}

SecretsService::~SecretsService() { worker_.shutdown(); }

void SecretsService::call(const std::string& op, const json& args, const CallContext&, Reply reply) {
  auto name = string_arg(args, "name");
  if (!name) return reply(make_error(name.error()));
  // The name is checked before the operation is looked at, so an unknown operation with a bad name
  // reports the name's error.
  if (auto checked = check_secret_name(*name); !checked) return reply(make_error(checked.error()));
  if (op == "get") {
    if (std::find(shell_held_.begin(), shell_held_.end(), *name) != shell_held_.end())
      return reply(make_error(*name + " is kept by the shell and cannot be read"));
    return answer_on(worker_, std::move(reply), [store = store_, name = *name]() -> ostrel::Result<json> {
      auto value = OSTREL_TRY(store->get(name));
      // A missing entry answers JSON null, not an error; only a failing store gives an error.
      return value ? json(*value) : json(nullptr);
    });
  }
  if (op == "has") {
    return answer_on(worker_, std::move(reply), [store = store_, name = *name]() -> ostrel::Result<json> {
      auto value = OSTREL_TRY(store->get(name));
      // An entry holding an empty string counts as absent, e.g. a stored "" answers false.
      return json(value && !value->empty());
    });
  }
  if (op == "set") {
    // The value is read and checked only for "set", after the name check has passed.
    auto value = string_arg(args, "value");
    if (!value) return reply(make_error(value.error()));
    return answer_on(worker_, std::move(reply),
                     [store = store_, name = *name, value = std::move(*value)]() -> ostrel::Result<json> {
                       OSTREL_TRY(store->set(name, value));
                       return json(nullptr);
                     });
  }
  if (op == "delete") {
    return answer_on(worker_, std::move(reply), [store = store_, name = *name]() -> ostrel::Result<json> {
      OSTREL_TRY(store->remove(name));
      return json(nullptr);
    });
  }
  reply(make_error("unknown secrets operation: " + op));
}

}  // namespace ostrel::shell
