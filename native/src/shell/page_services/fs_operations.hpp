#pragma once
// The file-system operations on already confined real paths. Failures carry
// the system's reason as "<reason> (os error <n>)".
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
ostrel::Result<nlohmann::json> read_file(const std::filesystem::path& path);
ostrel::Result<nlohmann::json> write_text_file(const std::filesystem::path& path, const std::string& data);
ostrel::Result<nlohmann::json> read_dir(const std::filesystem::path& path);

}  // namespace ostrel::shell::fs_ops
