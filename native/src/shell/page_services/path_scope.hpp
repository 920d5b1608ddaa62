#pragma once
// The file-system scope of one call: the allowed and denied path patterns
// with their directory variables replaced, plus what the user picked or
// dropped during this run.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/real_path.hpp"
#include "shell/service.hpp"

namespace ostrel::shell {

class PathScope {
 public:
  PathScope(const Scope& scope, const AppPaths& paths, const RuntimeAllowances& allowances);

  bool allows(const std::filesystem::path& real_path) const;

  // The real path of `requested` when the scope allows it; otherwise an error
  // naming the requested path.
  ostrel::Result<std::filesystem::path> confine(const std::string& requested,
                                                platform::FinalLink final_link = platform::FinalLink::Follow) const;

 private:
  std::vector<std::string> allow_;
  std::vector<std::string> deny_;
  const RuntimeAllowances& allowances_;
};

// Expands "$APPCACHE/**" and friends and resolves the literal directory part,
// so patterns compare against real paths. Empty when the variable is unknown.
std::string real_pattern(const std::string& pattern, const AppPaths& paths);

}  // namespace ostrel::shell
