#pragma once
// The page's secrets in the desktop keyring: the entry name is the item's
// account under this application's service, in the page's own schema (the
// log service's token lives in another). Never starts a session bus or a
// prompt: without a named bus, or with the keyring locked, calls fail as
// unavailable.
#include "shell/page_services/credential_store.hpp"

namespace ostrel::shell {

inline constexpr const char* kPageSecretSchema = "com.palewick.ostrel.Credential";

class LibsecretCredentialStore final : public CredentialStore {
 public:
  ostrel::Result<std::optional<std::string>> get(const std::string& name) override;
  ostrel::Result<void> set(const std::string& name, const std::string& value) override;
  ostrel::Result<void> remove(const std::string& name) override;
};

}  // namespace ostrel::shell
