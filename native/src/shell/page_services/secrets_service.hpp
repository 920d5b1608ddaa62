#pragma once
// The page's credential calls: get {name} -> text or null, has {name} ->
// bool, set {name, value}, delete {name}. Values never reach a log line.
// Only the app's own secrets are reached, by their exact names. Keys the
// shell sends itself can be set, deleted and asked after, never read; behind
// a CachingCredentialStore, one the keyring cannot take is still sent for
// the run, and its set fails with a reason that says so.
#include <memory>
#include <string>
#include <vector>

#include "core/executor.hpp"
#include "shell/contract/service.hpp"
#include "shell/page_services/credential_store.hpp"

namespace ostrel::shell {

// The notes service's key: the shell adds it to the requests it sends there.
inline constexpr const char* kNotionKeyName = "notion-key";
// Every secret of the app, as the credential store names them.
const std::vector<std::string>& app_secret_names();

class SecretsService final : public Service {
 public:
  // `shell_held`: names whose values never go back to the page.
  explicit SecretsService(std::shared_ptr<CredentialStore> store, std::vector<std::string> shell_held = {});
  ~SecretsService() override;

  std::string name() const override { return "secrets"; }
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx,
            Reply reply) override;

 private:
  std::shared_ptr<CredentialStore> store_;
  std::vector<std::string> shell_held_;
  ostrel::Executor worker_;  // keyring calls block on D-Bus
};

}  // namespace ostrel::shell
