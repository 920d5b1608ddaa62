/*
 * Keeps name-to-value entries in a map behind one mutex, so get, set and remove can be called from
 * several threads. Each call first checks the unavailable flag; while it is set, the call fails
 * with the credential-unavailable error and leaves the map untouched.
 */
#pragma once
// A credential store in memory, for tests only.
#include <map>
#include <mutex>

#include "shell/page_services/credential_store.hpp"

namespace ostrel::shell {

class MemoryCredentialStore final : public CredentialStore {
 public:
  ostrel::Result<std::optional<std::string>> get(const std::string& name) override {
    std::lock_guard lock(mutex_);
    if (unavailable_) return make_error(std::string(kCredentialUnavailable) + ": locked");
    auto it = entries_.find(name);
    // A missing name is not an error: it answers an empty optional, which differs from the failure
    // a locked store gives.
    if (it == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  ostrel::Result<void> set(const std::string& name, const std::string& value) override {
    std::lock_guard lock(mutex_);
    if (unavailable_) return make_error(std::string(kCredentialUnavailable) + ": locked");
    entries_[name] = value;
    return {};
  }
  ostrel::Result<void> remove(const std::string& name) override {
    std::lock_guard lock(mutex_);
    if (unavailable_) return make_error(std::string(kCredentialUnavailable) + ": locked");
    // Removing a name that is absent still succeeds.
    entries_.erase(name);
    return {};
  }
  // Makes every later call fail as a locked store would.
  void set_unavailable(bool unavailable) {
    std::lock_guard lock(mutex_);
    unavailable_ = unavailable;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  bool unavailable_ = false;
};

}  // namespace ostrel::shell
