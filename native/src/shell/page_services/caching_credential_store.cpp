/*
 * Wraps another credential store and keeps the values of the listed names in memory, guarded by
 * one mutex. Other names pass straight through to the inner store. Reads fill the cache only when
 * no write of that name finished meanwhile, which is checked through per-name write counts. Writes
 * go to the inner store first, and then after_write records what is now known.
 */
#include "shell/page_services/caching_credential_store.hpp"

#include <algorithm>

namespace ostrel::shell {

CachingCredentialStore::CachingCredentialStore(std::shared_ptr<CredentialStore> inner,
                                               std::vector<std::string> kept_names)
    : inner_(std::move(inner)), kept_names_(std::move(kept_names)) {}

bool CachingCredentialStore::is_kept(const std::string& name) const {
  return std::find(kept_names_.begin(), kept_names_.end(), name) != kept_names_.end();
}

ostrel::Result<std::optional<std::string>> CachingCredentialStore::get(const std::string& name) {
  if (!is_kept(name)) return inner_->get(name);
  unsigned long writes = 0;
  {
    std::lock_guard lock(mutex_);
    // A kept nullopt, left by a removal, answers "no value" without asking the keyring.
    if (auto it = kept_.find(name); it != kept_.end()) return it->second;
    // The count is taken before the unlocked read; if a set or remove finishes meanwhile, the
    // counts differ and the possibly stale value is not kept.
    writes = writes_[name];
  }
  auto value = inner_->get(name);
  // A failed read is returned without being kept.
  if (!value) return value;
  std::lock_guard lock(mutex_);
  if (writes_[name] == writes) kept_[name] = *value;
  return value;
}

ostrel::Result<void> CachingCredentialStore::after_write(const std::string& name, ostrel::Result<void> written,
                                                         std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  ++writes_[name];
  // A keyring out of reach is recognised by a reason that starts with kCredentialUnavailable.
  const bool unreachable = !written && written.error().rfind(kCredentialUnavailable, 0) == 0;
  if (written || unreachable) kept_[name] = std::move(value);
  // Any other failure leaves the keyring's value unknown: it is read again.
  else kept_.erase(name);
  // Only a held value gets the suffix; an unreachable removal returns the inner error unchanged.
  if (unreachable && value) return make_error(written.error() + kKeptForTheRun);
  return written;
}

ostrel::Result<void> CachingCredentialStore::set(const std::string& name, const std::string& value) {
  auto stored = inner_->set(name, value);
  if (!is_kept(name)) return stored;
  return after_write(name, std::move(stored), value);
}

ostrel::Result<void> CachingCredentialStore::remove(const std::string& name) {
  auto removed = inner_->remove(name);
  if (!is_kept(name)) return removed;
  // A key cleared while the keyring is out of reach counts as cleared for the run.
  return after_write(name, std::move(removed), std::nullopt);
}

}  // namespace ostrel::shell
