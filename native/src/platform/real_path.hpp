#pragma once
// Turns a path from the page into the real path it would touch: lexically
// normalised, with every symlink of the existing part followed, so scope
// checks see where a call really lands.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace ostrel::platform {

// The system reads a path only up to its first NUL byte, so a path text that
// holds one names another file: such a path is refused, never shortened.
inline constexpr const char* kPathHoldsNul = "the path contains a NUL byte";
inline bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

enum class FinalLink { Follow, Keep };

// `path` must be absolute and free of NUL bytes. With FinalLink::Keep a symlink in the last
// component is not followed (remove and lstat act on the link itself).
ostrel::Result<std::filesystem::path> resolve_real_path(const std::filesystem::path& path,
                                                        FinalLink final_link = FinalLink::Follow);

// True when `path` equals `dir` or lies below it (both already real paths).
bool is_within(const std::filesystem::path& path, const std::filesystem::path& dir);

}  // namespace ostrel::platform
