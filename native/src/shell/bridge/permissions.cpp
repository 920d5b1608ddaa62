/*
 * Checks one service call against the permission table under the key "plugin:service|operation". A
 * grant is kept only when its local-only flag fits the origin and one of its window patterns
 * matches the label. Each kept grant that names a command scope found in the table adds that
 * scope's allow and deny lists. The service's global scope is appended only after at least one
 * grant was kept.
 */
#include "shell/bridge/permissions.hpp"

#include <glib.h>

namespace ostrel::shell {

bool label_matches(const std::string& pattern, const std::string& label) {
  // g_pattern_match_simple is a glob match in which * matches any run of characters and ? matches
  // one.
  return g_pattern_match_simple(pattern.c_str(), label.c_str());
}

Result<Scope> check_permission(const context::PermissionTable& table, const std::string& service,
                               const std::string& operation, const CallOrigin& origin) {
  const std::string key = "plugin:" + service + "|" + operation;
  auto it = table.commands.find(key);
  if (it == table.commands.end()) return make_error(key + " not allowed: the command is not in the permission table");

  Scope scope;
  bool kept = false;
  for (const auto& g : it->second) {
    if (g.local_only && !origin.local) continue;
    bool window_ok = false;
    // The label passes if any pattern matches: the pattern "sub-*" admits the window "sub-2".
    for (const auto& p : g.windows) window_ok = window_ok || label_matches(p, origin.window_label);
    if (!window_ok) continue;
    kept = true;
    if (g.scope) {
      auto s = table.command_scopes.find(*g.scope);
      if (s != table.command_scopes.end()) {
        scope.allow.insert(scope.allow.end(), s->second.allow.begin(), s->second.allow.end());
        scope.deny.insert(scope.deny.end(), s->second.deny.begin(), s->second.deny.end());
      }
    }
  }
  if (!kept) {
    // The refusal names the window and, for a page that is not local, adds why it was refused.
    return make_error(key + " not allowed on window \"" + origin.window_label + "\"" +
                      (origin.local ? "" : " from a page that is not the application's own"));
  }
  auto global = table.global_scopes.find(service);
  if (global != table.global_scopes.end()) {
    scope.allow.insert(scope.allow.end(), global->second.allow.begin(), global->second.allow.end());
    scope.deny.insert(scope.deny.end(), global->second.deny.begin(), global->second.deny.end());
  }
  return scope;
}

}  // namespace ostrel::shell
