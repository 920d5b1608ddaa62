#pragma once
// Files and folders the user picked or dropped. A folder allows everything
// below it. Paths are kept as real paths, so a later symlink swap cannot
// widen what was granted. With a record (see grant_record.hpp), the files
// dropped or picked to open are read again in later runs.
#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "shell/contract/service.hpp"
#include "shell/page_services/grant_record.hpp"

namespace ostrel::shell {

class RuntimeAllowanceList final : public RuntimeAllowances {
 public:
  // Grants last for this run.
  RuntimeAllowanceList() = default;
  // Admits the files of the record at `record_file` at once, and keeps the
  // files dropped or picked from now on in it.
  explicit RuntimeAllowanceList(std::filesystem::path record_file);

  void allow_path(const std::string& absolute_path, bool directory, Access access) override;
  void allow_recorded_file(const std::string& absolute_path) override;
  void forget_recorded_file(const std::string& absolute_path) override;
  bool is_allowed(const std::string& absolute_path, Access access) const override;

 private:
  struct Entry {
    std::filesystem::path real;
    bool directory;
    Access access;
    std::string recorded_path;  // the path as given, for a recorded file; empty otherwise
  };
  mutable std::shared_mutex mutex_;
  std::vector<Entry> entries_;
  std::unique_ptr<GrantRecord> record_;  // none: nothing lasts past the run
};

}  // namespace ostrel::shell
