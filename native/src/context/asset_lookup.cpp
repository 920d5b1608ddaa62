/*
 * Finds an embedded asset by its URL path and inflates its Brotli bytes out of the shared blob.
 */
#include <algorithm>
#include <cstring>

#include <brotli/decode.h>

#include "context/asset_table.hpp"

namespace ostrel::context {

const AssetEntry* find_asset(std::string_view path) {
  auto entries = asset_entries();
  // The binary search relies on asset_entries() being sorted by path. lower_bound gives the first
  // entry not less than path, so an exact-match check must follow.
  auto it = std::lower_bound(entries.begin(), entries.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return std::string_view(e.path) < p; });
  if (it == entries.end() || std::string_view(it->path) != path) return nullptr;
  return &*it;
}

std::optional<std::string> decompress_asset(const AssetEntry& entry) {
  std::string out(entry.raw_size, '\0');
  std::size_t decoded = out.size();
  // An empty asset returns the empty string without calling the decoder.
  if (entry.raw_size == 0) return out;
  auto status = BrotliDecoderDecompress(entry.size, asset_blob() + entry.offset, &decoded,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  // Output shorter than raw_size counts as damaged too.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.raw_size) return std::nullopt;
  return out;
}

}  // namespace ostrel::context
