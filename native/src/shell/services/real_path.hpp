#pragma once
// Turns a path from the page into the real path it would touch: lexically
// normalised, with every symlink of the existing part followed, so scope
// checks see where a call really lands.
#include <filesystem>

#include "core/result.hpp"

namespace ostrel::shell {

enum class FinalLink { Follow, Keep };

// `path` must be absolute. With FinalLink::Keep a symlink in the last
// component is not followed (remove and lstat act on the link itself).
ostrel::Result<std::filesystem::path> resolve_real_path(const std::filesystem::path& path,
                                                        FinalLink final_link = FinalLink::Follow);

// True when `path` equals `dir` or lies below it (both already real paths).
bool is_within(const std::filesystem::path& path, const std::filesystem::path& dir);

}  // namespace ostrel::shell
