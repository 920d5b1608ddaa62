#pragma once
// The page's credential calls: get {name} -> text or null, set {name, value},
// delete {name}. Values never reach a log line.
#include <memory>

#include "core/executor.hpp"
#include "shell/service.hpp"
#include "shell/page_services/credential_store.hpp"

namespace ostrel::shell {

class SecretsService final : public Service {
 public:
  explicit SecretsService(std::shared_ptr<CredentialStore> store);
  ~SecretsService() override;

  std::string name() const override { return "secrets"; }
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx,
            Reply reply) override;

 private:
  std::shared_ptr<CredentialStore> store_;
  ostrel::Executor worker_;  // keyring calls block on D-Bus
};

}  // namespace ostrel::shell
