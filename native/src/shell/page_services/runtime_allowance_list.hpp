#pragma once
// Files and folders the user picked or dropped during this run. A folder
// allows everything below it. Paths are kept as real paths, so a later
// symlink swap cannot widen what was granted.
#include <filesystem>
#include <shared_mutex>
#include <vector>

#include "shell/contract/service.hpp"

namespace ostrel::shell {

class RuntimeAllowanceList final : public RuntimeAllowances {
 public:
  void allow_path(const std::string& absolute_path, bool directory, Access access) override;
  bool is_allowed(const std::string& absolute_path, Access access) const override;

 private:
  struct Entry {
    std::filesystem::path real;
    bool directory;
    Access access;
  };
  mutable std::shared_mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace ostrel::shell
