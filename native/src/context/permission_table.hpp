#pragma once
// Which shell services the page may call, from which window, with which scopes.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrel::context {

struct ScopeEntries {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct Grant {
  std::string capability;              // "migrated" or "desktop-capability"
  std::string permission;              // e.g. "fs.stat"
  bool local_only = true;              // only the application's own page
  std::vector<std::string> windows;    // window-label patterns
  std::optional<int> scope;            // command scope number
};

struct PermissionTable {
  std::map<std::string, std::vector<Grant>> commands;  // "plugin:fs|stat" -> grants
  std::map<int, ScopeEntries> command_scopes;
  std::map<std::string, ScopeEntries> global_scopes;   // service -> entries
};

PermissionTable build_permission_table();

}  // namespace ostrel::context
