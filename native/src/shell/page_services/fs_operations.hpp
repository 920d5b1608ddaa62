#pragma once
// The file-system operations on already confined real paths. Failures carry
// the system's reason as "<reason> (os error <n>)".
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace ostrel::shell::fs_ops {

// {isFile, isDirectory, isSymlink, size, mtime, atime, birthtime (ms since
// the epoch, null when unknown), readonly, dev, ino, mode, nlink, uid, gid,
// rdev, blksize, blocks}
ostrel::Result<nlohmann::json> stat(const std::filesystem::path& path, bool follow_links);
ostrel::Result<nlohmann::json> exists(const std::filesystem::path& path);
ostrel::Result<nlohmann::json> mkdir(const std::filesystem::path& path, bool recursive);
ostrel::Result<nlohmann::json> remove(const std::filesystem::path& path, bool recursive);
ostrel::Result<nlohmann::json> read_text_file(const std::filesystem::path& path);
// Up to `length` bytes of text from byte `offset`, ending before a character
// the range would cut: {text, next}, `next` being where the following part
// starts, null at the end of the file. A large file is read a part at a time.
ostrel::Result<nlohmann::json> read_text_part(const std::filesystem::path& path, std::uint64_t offset,
                                              std::uint64_t length);
ostrel::Result<nlohmann::json> read_file(const std::filesystem::path& path);
ostrel::Result<nlohmann::json> read_dir(const std::filesystem::path& path);

}  // namespace ostrel::shell::fs_ops
