#pragma once
// Replaces a file so that a crash at any moment leaves either the old or the
// new content, never a torn file: temp file beside it, fsync, rename, fsync
// of the directory.
#include <sys/types.h>
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace ostrel::platform {

// `mode` applies when the file is new; an existing file keeps its read and
// write bits but never passes on execute, set-id or sticky bits, so writing
// over a program leaves data, not a program.
ostrel::Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content,
                                           mode_t mode = 0644);

}  // namespace ostrel::platform
