/*
 * Serves the page's get, set and delete calls on named secrets by handing each call to the shared
 * CredentialStore on the service's own worker. Arguments are read and checked before anything is
 * queued, so a bad call is answered at once. The worker's result, or its error text, becomes the
 * reply through answer_on.
 */
#include "shell/services/secrets_service.hpp"

#include "shell/services/background.hpp"
#include "shell/services/call_args.hpp"

namespace ostrel::shell {
using nlohmann::json;

SecretsService::SecretsService(std::shared_ptr<CredentialStore> store)
    : store_(std::move(store)), worker_("secrets", 1) {}

// The worker is shut down before the members are destroyed, so no queued job runs against a
// service that is being torn down.
SecretsService::~SecretsService() { worker_.shutdown(); }

void SecretsService::call(const std::string& op, const json& args, const CallContext&, Reply reply) {
  auto name = string_arg(args, "name");
  if (!name) return reply(make_error(name.error()));
  // Checked before the operation is looked at, so an unknown operation with an empty or missing
  // name reports the name error.
  if (name->empty()) return reply(make_error("the secret's name is empty"));
  if (op == "get") {
    // The lambda captures copies of the store pointer and the name, so the queued work does not
    // depend on args or on this call's frame.
    return answer_on(worker_, std::move(reply), [store = store_, name = *name]() -> ostrel::Result<json> {
      auto value = store->get(name);
      if (!value) return make_error(value.error());
      // A missing secret answers JSON null and a stored one answers its string.
      return *value ? json(**value) : json(nullptr);
    });
  }
  if (op == "set") {
    auto value = string_arg(args, "value");
    if (!value) return reply(make_error(value.error()));
    return answer_on(worker_, std::move(reply),
                     [store = store_, name = *name, value = std::move(*value)]() -> ostrel::Result<json> {
                       auto stored = store->set(name, value);
                       if (!stored) return make_error(stored.error());
                       return json(nullptr);
                     });
  }
  if (op == "delete") {
    return answer_on(worker_, std::move(reply), [store = store_, name = *name]() -> ostrel::Result<json> {
      auto removed = store->remove(name);
      if (!removed) return make_error(removed.error());
      return json(nullptr);
    });
  }
  reply(make_error("unknown secrets operation: " + op));
}

}  // namespace ostrel::shell
