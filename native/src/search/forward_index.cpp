#include "search/forward_index.hpp"

#include <algorithm>

#include "search/varint.hpp"

namespace ostrel::search {

std::string encode_forward(const std::vector<Token>& tokens, const std::vector<std::uint32_t>& ids) {
  std::string out;
  out.reserve(tokens.size() + tokens.size() / 2);
  std::uint32_t expected = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    for (; expected < tokens[i].position; ++expected) out.push_back(0);
    put_varint(out, ids[i]);
    expected = tokens[i].position + 1;
  }
  return out;
}

void forward_positions(std::string_view encoded, const std::vector<std::uint32_t>& wanted,
                       std::vector<std::vector<std::uint32_t>>& positions) {
  positions.resize(wanted.size());
  for (auto& list : positions) list.clear();
  if (wanted.empty()) return;
  const auto [low, high] = std::minmax_element(wanted.begin(), wanted.end());
  // Gaps (0) are never wanted.
  const std::uint32_t min_id = std::max<std::uint32_t>(*low, 1), max_id = *high;
  // Most positions hold a one-byte number (the common words, met first):
  // those skip the general decoder, and a bit per such number says whether
  // it is wanted at all.
  std::uint64_t small_wanted[2] = {0, 0};
  for (std::uint32_t id : wanted) {
    if (id > 0 && id < 0x80) small_wanted[id >> 6] |= std::uint64_t{1} << (id & 63);
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(encoded.data());
  std::size_t at = 0;
  for (std::uint32_t pos = 0; at < encoded.size(); ++pos) {
    std::uint64_t id = bytes[at];
    if (id < 0x80) {
      ++at;
      if (!(small_wanted[id >> 6] >> (id & 63) & 1)) continue;
    } else if (!get_varint(encoded, at, id)) {
      break;
    } else if (id < min_id || id > max_id) {
      continue;
    }
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      if (wanted[w] == id) positions[w].push_back(pos);
    }
  }
}

std::vector<std::vector<std::uint32_t>> forward_positions(std::string_view encoded,
                                                          const std::vector<std::uint32_t>& wanted) {
  std::vector<std::vector<std::uint32_t>> positions;
  forward_positions(encoded, wanted, positions);
  return positions;
}

}  // namespace ostrel::search
