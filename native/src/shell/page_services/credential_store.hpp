#pragma once
// The platform's store for secrets. A missing entry is no failure (nullopt);
// an unreachable or locked store is, with a text starting with
// "credential store unavailable".
#include <optional>
#include <string>

#include "base/result.hpp"

namespace ostrel::shell {

inline constexpr const char* kCredentialUnavailable = "credential store unavailable";

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual ostrel::Result<std::optional<std::string>> get(const std::string& name) = 0;
  virtual ostrel::Result<void> set(const std::string& name, const std::string& value) = 0;
  // Removing an absent entry succeeds.
  virtual ostrel::Result<void> remove(const std::string& name) = 0;
};

}  // namespace ostrel::shell
