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

std::vector<std::vector<std::uint32_t>> forward_positions(std::string_view encoded,
                                                          const std::vector<std::uint32_t>& wanted) {
  std::vector<std::vector<std::uint32_t>> positions(wanted.size());
  if (wanted.empty()) return positions;
  const auto [low, high] = std::minmax_element(wanted.begin(), wanted.end());
  const std::uint32_t min_id = *low, max_id = *high;
  std::size_t at = 0;
  for (std::uint32_t pos = 0; at < encoded.size(); ++pos) {
    std::uint64_t id = 0;
    if (!get_varint(encoded, at, id)) break;
    if (id < min_id || id > max_id || id == 0) continue;
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      if (wanted[w] == id) positions[w].push_back(pos);
    }
  }
  return positions;
}

}  // namespace ostrel::search
