#pragma once
// Where the transcript index lives: a private per-user directory in the
// application's cache folder. It is a disposable cache, but no other user
// may plant or read it.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace ostrel::search {

inline constexpr std::string_view kIndexFolder = "transcript-index";

// transcript-index in the application's cache folder, made private.
Result<std::filesystem::path> default_index_dir();

// Creates `dir` (mode 0700) with any missing parents, or checks the one
// there: a symlink or a directory owned by another user is refused; a
// directory of ours open to others is narrowed to 0700.
Result<void> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace ostrel::search
