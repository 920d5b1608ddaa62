#pragma once
// The file-system scope of one call: the allowed and denied path patterns
// with their directory variables replaced, plus what the user picked or
// dropped during this run. Reading follows the patterns; writing (creating,
// replacing, removing) never reaches into the resource directory, where the
// app's programs and model live, and never removes a folder a pattern is
// rooted at.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "context/permission_table.hpp"
#include "platform/real_path.hpp"
#include "shell/contract/service.hpp"

namespace ostrel::shell {

class PathScope {
 public:
  PathScope(const Scope& scope, const AppPaths& paths, const RuntimeAllowances& allowances);

  bool allows(const std::filesystem::path& real_path, Access access = Access::Read) const;
  // True when `real_path` is a folder one of the allowed patterns starts from
  // ("$APPCACHE/**" and "$APPDATA" make the cache and data folders roots).
  bool is_root(const std::filesystem::path& real_path) const;

  // The real path of `requested` when the scope allows it; otherwise an error
  // naming the requested path.
  ostrel::Result<std::filesystem::path> confine(const std::string& requested,
                                                platform::FinalLink final_link = platform::FinalLink::Follow,
                                                Access access = Access::Read) const;

 private:
  struct Pattern {
    std::string text;  // real, with wildcards
    bool writable;     // false for patterns in the resource directory
  };
  std::vector<Pattern> allow_;
  std::vector<std::string> deny_;
  std::vector<std::filesystem::path> roots_;
  std::filesystem::path read_only_;  // the real resource directory; empty when unknown
  const RuntimeAllowances& allowances_;
};

// The scope every file-system call of the page has: the service's global
// scope in the permission table.
Scope file_system_scope(const context::PermissionTable& table);

// Expands "$APPCACHE/**" and friends and resolves the literal directory part,
// so patterns compare against real paths. Empty when the variable is unknown.
std::string real_pattern(const std::string& pattern, const AppPaths& paths);

}  // namespace ostrel::shell
