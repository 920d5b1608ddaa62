#pragma once
// Secrets in the desktop keyring through libsecret: items with the attribute
// service = com.palewick.ostrel and the entry name as account. Never starts a
// session bus or a prompt: without DBUS_SESSION_BUS_ADDRESS, or with the
// keyring locked, calls fail as unavailable.
#include "shell/services/credential_store.hpp"

namespace ostrel::shell {

class LibsecretCredentialStore final : public CredentialStore {
 public:
  ostrel::Result<std::optional<std::string>> get(const std::string& name) override;
  ostrel::Result<void> set(const std::string& name, const std::string& value) override;
  ostrel::Result<void> remove(const std::string& name) override;
};

}  // namespace ostrel::shell
