#pragma once
// A credential store that keeps the values of some names in memory once
// read, so a request that sends one does not wait on the keyring each time.
// Writes through it update what it keeps; a failed read is never kept. A
// value changed by another program is seen after the next start, or once
// the app writes it again.
//
// A kept name's value that the keyring cannot take (it is locked, has no
// default keyring, or is not running) is held here for the rest of the run,
// so the requests that send it still work; the write still fails (a set
// with kKeptForTheRun at the end of its reason), and nothing else keeps the
// value. A removal the keyring refused counts as done for the run.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/page_services/credential_store.hpp"

namespace ostrel::shell {

// Ends the reason of a write the keyring refused while the value is held for the run.
inline constexpr const char* kKeptForTheRun = "; the key is kept in memory for this run only";

class CachingCredentialStore final : public CredentialStore {
 public:
  CachingCredentialStore(std::shared_ptr<CredentialStore> inner, std::vector<std::string> kept_names);

  ostrel::Result<std::optional<std::string>> get(const std::string& name) override;
  ostrel::Result<void> set(const std::string& name, const std::string& value) override;
  ostrel::Result<void> remove(const std::string& name) override;

 private:
  bool is_kept(const std::string& name) const;
  // After a write of a kept name: what is known of its value now.
  ostrel::Result<void> after_write(const std::string& name, ostrel::Result<void> written,
                                   std::optional<std::string> value);

  std::shared_ptr<CredentialStore> inner_;
  std::vector<std::string> kept_names_;
  std::mutex mutex_;
  std::map<std::string, std::optional<std::string>> kept_;
  // Counts writes by name, so a read that a write overtook keeps nothing.
  std::map<std::string, unsigned long> writes_;
};

}  // namespace ostrel::shell
