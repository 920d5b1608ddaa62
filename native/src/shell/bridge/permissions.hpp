#pragma once
// The permission check of one call from a page to a shell service.
#include <string>

#include "base/result.hpp"
#include "context/permission_table.hpp"
#include "shell/contract/service.hpp"

namespace ostrel::shell {

struct CallOrigin {
  bool local = false;        // the calling page is the application's own
  std::string window_label;  // label of the calling window
};

// Allowed: the call's scope (the union of the kept grants' command scopes and
// the service's global scope). Refused: the error text.
Result<Scope> check_permission(const context::PermissionTable& table, const std::string& service,
                               const std::string& operation, const CallOrigin& origin);

// Matches a window-label pattern ("*" wildcards).
bool label_matches(const std::string& pattern, const std::string& label);

}  // namespace ostrel::shell
