#pragma once
// The application's directories: resource directory beside the executable
// (or OSTREL_RESOURCE_DIR), and the XDG data, config, cache and log
// directories named by the bundle identifier.
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::shell {

inline constexpr const char* kIdentifier = "com.palewick.ostrel";

struct AppPaths {
  std::filesystem::path resource;   // $RESOURCE
  std::filesystem::path data;       // $APPDATA
  std::filesystem::path local_data; // $APPLOCALDATA
  std::filesystem::path config;     // $APPCONFIG
  std::filesystem::path cache;      // $APPCACHE
  std::filesystem::path log;        // $APPLOG
};

// Resolves from the environment (HOME, XDG_*_HOME, OSTREL_RESOURCE_DIR) and
// the running executable's location.
AppPaths resolve_app_paths();

// Replaces a leading "$RESOURCE", "$APPDATA", ... by the real directory.
std::optional<std::string> expand_path_variable(const std::string& pattern, const AppPaths& paths);

}  // namespace ostrel::shell
