#pragma once
// Replaces a file so that a crash at any moment leaves either the old or the
// new content, never a torn file: temp file beside it, fsync, rename, fsync
// of the directory.
#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace ostrel::platform {

// `mode` applies when the file is new; an existing file keeps its read and
// write bits but never passes on execute, set-id or sticky bits, so writing
// over a program leaves data, not a program.
ostrel::Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content,
                                           mode_t mode = 0644);

// A write cut short by a crash leaves its temp file behind. Removes such temp
// files (for `target` only, when given) not changed for `min_age`, in `dir`
// and, when `recursive`, below it; links are not followed. Answers how many.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir, std::chrono::seconds min_age, bool recursive,
                                    std::string_view target = {});

}  // namespace ostrel::platform
