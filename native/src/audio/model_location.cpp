/*
 * Resolves the model path from the resource location and the per-user data folder; nothing is read
 * or opened here.
 */
#include "audio/model_location.hpp"

#include <system_error>

#include "platform/app_dirs.hpp"
#include "platform/utf8.hpp"

namespace ostrel::audio {
namespace fs = std::filesystem;

std::optional<fs::path> user_model_dir() {
  auto data = platform::app_dir(platform::BaseDir::Data);
  if (!data) return std::nullopt;
  return *data / "models";
}

fs::path locate_model(const fs::path& resource_model) {
  std::error_code ec;
  // symlink_status counts a dangling link as present, and with the error code an unreadable path
  // counts as absent instead of throwing.
  if (fs::exists(fs::symlink_status(resource_model, ec))) return resource_model;
  if (auto dir = user_model_dir()) {
    fs::path user_model = *dir / resource_model.filename();
    // Paths travel as UTF-8 text from here on.
    if (platform::is_valid_utf8(user_model.string()) && fs::exists(fs::symlink_status(user_model, ec)))
      return user_model;
  }
  return resource_model;
}

}  // namespace ostrel::audio
