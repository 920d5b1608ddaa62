#pragma once
// The application's directories as the page's services name them: the
// resource directory beside the executable (or OSTREL_RESOURCE_DIR), and the
// application's data, configuration, cache and log folders. A folder that
// cannot be determined (no home) is left empty.
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::shell {

struct AppPaths {
  std::filesystem::path resource;   // $RESOURCE
  std::filesystem::path data;       // $APPDATA
  std::filesystem::path local_data; // $APPLOCALDATA
  std::filesystem::path config;     // $APPCONFIG
  std::filesystem::path cache;      // $APPCACHE
  std::filesystem::path log;        // $APPLOG
};

// Resolves once, at start-up.
AppPaths resolve_app_paths();

// Replaces a leading "$RESOURCE", "$APPDATA", ... by the real directory;
// nullopt for an unknown variable or folder.
std::optional<std::string> expand_path_variable(const std::string& pattern, const AppPaths& paths);

}  // namespace ostrel::shell
