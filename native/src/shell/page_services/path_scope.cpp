#include "shell/page_services/path_scope.hpp"

#include "shell/page_services/glob_match.hpp"

namespace ostrel::shell {
namespace fs = std::filesystem;

std::string real_pattern(const std::string& pattern, const AppPaths& paths) {
  auto expanded = expand_path_variable(pattern, paths);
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

namespace {
std::vector<std::string> collect(const std::vector<nlohmann::json>& entries, const AppPaths& paths) {
  std::vector<std::string> patterns;
  for (const auto& entry : entries) {
    const nlohmann::json* path = entry.is_object() && entry.contains("path") ? &entry["path"] : &entry;
    if (!path->is_string()) continue;
    std::string real = real_pattern(path->get<std::string>(), paths);
    if (!real.empty()) patterns.push_back(std::move(real));
  }
  return patterns;
}
}  // namespace

PathScope::PathScope(const Scope& scope, const AppPaths& paths, const RuntimeAllowances& allowances)
    : allow_(collect(scope.allow, paths)), deny_(collect(scope.deny, paths)), allowances_(allowances) {}

bool PathScope::allows(const fs::path& real_path) const {
  const std::string text = real_path.string();
  for (const auto& pattern : deny_) {
    if (glob_match(pattern, text)) return false;
  }
  for (const auto& pattern : allow_) {
    if (glob_match(pattern, text)) return true;
  }
  return allowances_.is_allowed(text);
}

ostrel::Result<fs::path> PathScope::confine(const std::string& requested, platform::FinalLink final_link) const {
  if (requested.empty()) return make_error("path is empty");
  if (requested.find('\0') != std::string::npos) return make_error("path contains a NUL byte");
  auto real = OSTREL_TRY(platform::resolve_real_path(requested, final_link));
  if (!allows(real)) return make_error("path not allowed by the file-system scope: " + requested);
  return real;
}

}  // namespace ostrel::shell
