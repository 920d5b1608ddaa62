#pragma once
// Where the speech model is found. The copy in the resource directory comes
// first; the per-user model folder (where `make run` fetches the model, out of
// the build's reach) is the fallback.
#include <filesystem>
#include <optional>

namespace ostrel::audio {

// $XDG_DATA_HOME/com.palewick.ostrel/models, or none without a home.
std::optional<std::filesystem::path> user_model_dir();

// `resource_model` when anything is there (so a damaged copy is reported,
// not passed over), else the user folder's copy when that exists, else
// `resource_model` again.
std::filesystem::path locate_model(const std::filesystem::path& resource_model);

}  // namespace ostrel::audio
