#pragma once
// The built user interface, compressed (Brotli) into the executable at build time.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::context {

struct AssetEntry {
  const char* path;  // URL path, beginning with "/"
  const char* mime;
  std::uint32_t offset;  // into asset_blob()
  std::uint32_t size;    // compressed bytes
  std::uint32_t raw_size;
};

std::span<const AssetEntry> asset_entries();  // sorted by path
const unsigned char* asset_blob();
AssetEntry window_icon_entry();  // 1024 x 1024 RGBA
std::vector<std::string> inline_script_hashes();

const AssetEntry* find_asset(std::string_view path);
// Decompresses one entry; nullopt when the stored bytes are damaged.
std::optional<std::string> decompress_asset(const AssetEntry& entry);

}  // namespace ostrel::context
