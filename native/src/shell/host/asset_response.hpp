#pragma once
// Answers one asset URL request ("asset://localhost/" + absolute path): only
// files below the cache directory or picked or dropped by the user, with
// Range support so audio can seek. The caller streams the file slice.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/contract/service.hpp"

namespace ostrel::shell {

struct AssetResponse {
  int status = 404;  // 200, 206, 403, 404 or 416
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length, Content-Range, Accept-Ranges
  // The bytes to send for 200 and 206: `length` bytes of `file` from `offset`.
  std::filesystem::path file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Whether the asset scope takes `real_path` (a real path): below the cache
// directory, or picked or dropped by the user.
bool asset_scope_allows(const std::filesystem::path& real_path, const std::filesystem::path& cache_dir,
                        const RuntimeAllowances& allowances);

AssetResponse answer_asset_request(const std::string& absolute_path, const std::filesystem::path& cache_dir,
                                   const RuntimeAllowances& allowances,
                                   const std::optional<std::string>& range_header);

// The reason phrase of a status an asset answer can carry (and the media
// server's 405); "Error" for any other.
const char* reason_for(int status);

// Content-Type by file extension; application/octet-stream when unknown.
std::string content_type_for(const std::filesystem::path& path);

}  // namespace ostrel::shell
