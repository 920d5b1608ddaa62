#pragma once
// What the core needs of the running application, implemented by the shell.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace ostrel {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Broadcasts an event to every listener in the web view; callable from any thread.
  virtual Result<void> emit(const std::string& event, const nlohmann::json& payload) = 0;
  // The application's resource directory, if one can be determined.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;
  // The real path of `path` when the page may read that file (the file
  // system's scope, or a file the user picked or dropped); otherwise why not.
  virtual Result<std::filesystem::path> page_readable(const std::string& path) const = 0;
};

}  // namespace ostrel
