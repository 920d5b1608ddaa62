/*
 * Finds the application's directories from environment variables, falling back to the home
 * directory and the executable's location. It also expands a leading directory variable in a path
 * pattern.
 */
#include "shell/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace ostrel::shell {
namespace {

namespace fs = std::filesystem;

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Tries HOME first, then the password entry of the current user, and finally "/".
fs::path home_directory() {
  std::string home = env_or_empty("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// XDG says a relative value is invalid and must be ignored.
fs::path xdg_dir(const char* variable, const fs::path& fallback_below_home) {
  fs::path value = env_or_empty(variable);
  // An empty or relative value falls back below home, so XDG_DATA_HOME="data" gives
  // $HOME/.local/share.
  if (!value.empty() && value.is_absolute()) return value;
  return home_directory() / fallback_below_home;
}

fs::path executable_directory() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // If /proc/self/exe cannot be read, the current directory is used instead; on error that value
  // may be empty.
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

}  // namespace

AppPaths resolve_app_paths() {
  AppPaths paths;
  std::string resource = env_or_empty("OSTREL_RESOURCE_DIR");
  paths.resource = resource.empty() ? executable_directory() : fs::path(resource);
  paths.data = xdg_dir("XDG_DATA_HOME", ".local/share") / kIdentifier;
  paths.local_data = paths.data;
  paths.config = xdg_dir("XDG_CONFIG_HOME", ".config") / kIdentifier;
  paths.cache = xdg_dir("XDG_CACHE_HOME", ".cache") / kIdentifier;
  paths.log = paths.data / "logs";
  return paths;
}

std::optional<std::string> expand_path_variable(const std::string& pattern, const AppPaths& paths) {
  // A pattern without a leading '$' comes back unchanged; an unknown variable gives nullopt.
  if (pattern.empty() || pattern[0] != '$') return pattern;
  struct Variable {
    const char* name;
    const fs::path* dir;
  };
  const Variable variables[] = {
      {"$RESOURCE", &paths.resource}, {"$APPDATA", &paths.data},     {"$APPLOCALDATA", &paths.local_data},
      {"$APPCONFIG", &paths.config},  {"$APPCACHE", &paths.cache},   {"$APPLOG", &paths.log},
  };
  for (const auto& v : variables) {
    std::string_view name(v.name);
    if (pattern.compare(0, name.size(), name) != 0) continue;
    std::string rest = pattern.substr(name.size());
    // "$APPDATA" must not match "$APPDATAX".
    if (!rest.empty() && rest[0] != '/') continue;
    // For example, "$APPLOG/run.txt" becomes the log directory's text followed by "/run.txt".
    return v.dir->string() + rest;
  }
  return std::nullopt;
}

}  // namespace ostrel::shell
