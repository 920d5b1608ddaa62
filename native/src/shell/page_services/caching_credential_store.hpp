#pragma once
// A credential store that keeps the values of some names in memory once
// read, so a request that sends one does not wait on the keyring each time.
// Writes through it update what it keeps; a failed read is never kept. A
// value changed by another program is seen after the next start, or once
// the app writes it again.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/page_services/credential_store.hpp"

namespace ostrel::shell {

class CachingCredentialStore final : public CredentialStore {
 public:
  CachingCredentialStore(std::shared_ptr<CredentialStore> inner, std::vector<std::string> kept_names);

  ostrel::Result<std::optional<std::string>> get(const std::string& name) override;
  ostrel::Result<void> set(const std::string& name, const std::string& value) override;
  ostrel::Result<void> remove(const std::string& name) override;

 private:
  bool is_kept(const std::string& name) const;

  std::shared_ptr<CredentialStore> inner_;
  std::vector<std::string> kept_names_;
  std::mutex mutex_;
  std::map<std::string, std::optional<std::string>> kept_;
  // Counts writes by name, so a read that a write overtook keeps nothing.
  std::map<std::string, unsigned long> writes_;
};

}  // namespace ostrel::shell
