/*
 * Turns allow and deny patterns into real-path globs, then checks real paths against them, the
 * real resource directory and the run's allowances. The constructor resolves each pattern once.
 * allows checks, in order, the deny patterns, the resource directory for writes, the allow
 * patterns, and finally the runtime allowances. confine resolves a requested path and runs allows
 * on it.
 */
#include "shell/page_services/path_scope.hpp"

#include "shell/page_services/glob_match.hpp"

namespace ostrel::shell {
namespace fs = std::filesystem;

std::string real_pattern(const std::string& pattern, const AppPaths& paths) {
  auto expanded = expand_path_variable(pattern, paths);
  // Only absolute expansions are used; a relative or unknown one yields an empty string, which
  // callers skip as no pattern.
  if (!expanded || expanded->empty() || (*expanded)[0] != '/') return {};
  const std::string& text = *expanded;
  std::size_t wildcard = text.find_first_of("*?[");
  std::string literal = wildcard == std::string::npos ? text : text.substr(0, wildcard);
  std::string tail;
  if (wildcard != std::string::npos) {
    std::size_t slash = literal.rfind('/');
    tail = text.substr(slash + 1);
    literal = literal.substr(0, slash + 1);
  }
  auto real = platform::resolve_real_path(literal);
  if (!real) return {};
  std::string base = real->string();
  if (tail.empty()) return base;
  if (base.back() != '/') base += '/';
  return base + tail;
}

Scope file_system_scope(const context::PermissionTable& table) {
  auto it = table.global_scopes.find("fs");
  if (it == table.global_scopes.end()) return {};
  return Scope{it->second.allow, it->second.deny};
}

namespace {

const nlohmann::json* path_of(const nlohmann::json& entry) {
  // An entry is either a plain string or an object with a "path" key; anything else gives null and
  // is skipped.
  const nlohmann::json* path = entry.is_object() && entry.contains("path") ? &entry["path"] : &entry;
  return path->is_string() ? path : nullptr;
}

// The folder a real pattern starts from: the pattern itself without
// wildcards, else its literal part up to the last "/" before them.
fs::path pattern_root(const std::string& real) {
  std::size_t wildcard = real.find_first_of("*?[");
  if (wildcard == std::string::npos) return fs::path(real).lexically_normal();
  std::string literal = real.substr(0, real.rfind('/', wildcard) + 1);
  fs::path root = fs::path(literal).lexically_normal();
  if (root.has_filename() || root == "/") return root;
  return root.parent_path();  // "/cache/" -> "/cache"
}

}  // namespace

PathScope::PathScope(const Scope& scope, const AppPaths& paths, const RuntimeAllowances& allowances)
    : allowances_(allowances) {
  for (const auto& entry : scope.allow) {
    const nlohmann::json* path = path_of(entry);
    if (!path) continue;
    const std::string& pattern = path->get_ref<const std::string&>();
    std::string real = real_pattern(pattern, paths);
    if (real.empty()) continue;
    roots_.push_back(pattern_root(real));
    // A pattern that starts with "$RESOURCE" only allows reading; rfind at position 0 is a prefix
    // test.
    allow_.push_back({std::move(real), pattern.rfind("$RESOURCE", 0) != 0});
  }
  for (const auto& entry : scope.deny) {
    const nlohmann::json* path = path_of(entry);
    if (!path) continue;
    std::string real = real_pattern(path->get<std::string>(), paths);
    if (!real.empty()) deny_.push_back(std::move(real));
  }
  if (!paths.resource.empty()) {
    // If the resource directory cannot be resolved, read_only_ stays empty and allows skips the
    // write check for it.
    if (auto real = platform::resolve_real_path(paths.resource)) read_only_ = std::move(*real);
  }
}

bool PathScope::allows(const fs::path& real_path, Access access) const {
  const std::string text = real_path.string();
  // Deny patterns are checked first, so they win over every allow pattern and over the run's
  // allowances.
  for (const auto& pattern : deny_) {
    if (glob_match(pattern, text)) return false;
  }
  if (access == Access::ReadWrite && !read_only_.empty() && platform::is_within(real_path, read_only_)) return false;
  for (const auto& pattern : allow_) {
    if ((pattern.writable || access == Access::Read) && glob_match(pattern.text, text)) return true;
  }
  // Checked last, so files picked or dropped outside the patterns can still pass.
  return allowances_.is_allowed(text, access);
}

bool PathScope::is_root(const fs::path& real_path) const {
  for (const auto& root : roots_) {
    if (real_path == root) return true;
  }
  return false;
}

ostrel::Result<fs::path> PathScope::confine(const std::string& requested, platform::FinalLink final_link,
                                            Access access) const {
  if (requested.empty()) return make_error("path is empty");
  if (platform::holds_nul(requested)) return make_error(platform::kPathHoldsNul);
  // final_link decides whether a symlink in the last component is followed before the scope is
  // checked.
  auto real = OSTREL_TRY(platform::resolve_real_path(requested, final_link));
  if (!allows(real, access)) {
    // Checks again for reading, so the error can say that the path is readable but not writable.
    if (access == Access::ReadWrite && allows(real, Access::Read))
      return make_error("path not allowed for writing by the file-system scope: " + requested);
    return make_error("path not allowed by the file-system scope: " + requested);
  }
  return real;
}

}  // namespace ostrel::shell
