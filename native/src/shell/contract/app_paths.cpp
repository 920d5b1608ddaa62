/*
 * Works out the application's directories once at start-up and expands a leading path variable
 * such as "$APPDATA/notes" into one of them. The resource folder comes from OSTREL_RESOURCE_DIR or
 * sits beside the executable; the data, configuration and cache folders come from the platform;
 * the log folder sits under data. A folder the platform cannot give stays empty, and any pattern
 * naming it expands to nothing.
 */
#include "shell/contract/app_paths.hpp"

#include <cstdlib>

#include "logging/tracing.hpp"
#include "platform/app_dirs.hpp"

namespace ostrel::shell {
namespace {

namespace fs = std::filesystem;

// An unknown folder stays empty; whatever needs it then answers an error
// instead of writing somewhere guessed.
fs::path app_dir_or_empty(platform::BaseDir which) {
  auto dir = platform::app_dir(which);
  if (dir) return *dir;
  logging::warn("noteloom", "application folder unknown", {{"error", dir.error()}});
  return {};
}

// When the executable's path is unknown, the current directory is used instead; if that fails too,
// `ec` is set and the result is an empty path.
fs::path executable_directory() {
  auto exe = platform::executable_path();
  if (!exe) {
    std::error_code ec;
    return fs::current_path(ec);
  }
  return exe->parent_path();
}

}  // namespace

AppPaths resolve_app_paths() {
  AppPaths paths;
  const char* resource = std::getenv("OSTREL_RESOURCE_DIR");
  // A variable that is set but empty counts as unset.
  paths.resource = resource && *resource ? fs::path(resource) : executable_directory();
  paths.data = app_dir_or_empty(platform::BaseDir::Data);
  paths.local_data = paths.data;
  paths.config = app_dir_or_empty(platform::BaseDir::Config);
  paths.cache = app_dir_or_empty(platform::BaseDir::Cache);
  // With no data folder the log folder is empty too, so "$APPLOG" then matches nothing.
  paths.log = paths.data.empty() ? fs::path() : paths.data / "logs";
  return paths;
}

std::optional<std::string> expand_path_variable(const std::string& pattern, const AppPaths& paths) {
  // A pattern that does not start with '$' comes back unchanged, and so does an empty one.
  if (pattern.empty() || pattern[0] != '$') return pattern;
  struct Variable {
    const char* name;
    const fs::path* dir;
  };
  const Variable variables[] = {
      {"$RESOURCE", &paths.resource}, {"$APPDATA", &paths.data},   {"$APPLOCALDATA", &paths.local_data},
      {"$APPCONFIG", &paths.config},  {"$APPCACHE", &paths.cache}, {"$APPLOG", &paths.log},
  };
  for (const auto& v : variables) {
    std::string_view name(v.name);
    // Example: "$APPDATA/notes" with data "/d" leaves rest "/notes" and yields "/d/notes";
    // "$APPLOCALDATA" fails the "$APPDATA" prefix at its fifth character, so the order of the
    // table does not matter.
    if (pattern.compare(0, name.size(), name) != 0) continue;
    std::string rest = pattern.substr(name.size());
    // "$APPDATA" must not match "$APPDATAX".
    if (!rest.empty() && rest[0] != '/') continue;
    // An unknown folder matches nothing.
    if (v.dir->empty()) return std::nullopt;
    return v.dir->string() + rest;
  }
  // Any other "$..." pattern gives nullopt.
  return std::nullopt;
}

}  // namespace ostrel::shell
