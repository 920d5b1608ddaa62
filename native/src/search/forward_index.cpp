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
  // A bit per number modulo 128 says whether a position can be wanted at
  // all: exact for the one-byte numbers (the common words, met first), a
  // cheap filter for the rest. Gaps (0) are never wanted.
  std::uint64_t maybe[2] = {0, 0};
  for (std::uint32_t id : wanted) {
    if (id != 0) maybe[(id & 127) >> 6] |= std::uint64_t{1} << (id & 63);
  }
  // One- and two-byte numbers, nearly all of them, skip the general decoder.
  const auto* bytes = reinterpret_cast<const unsigned char*>(encoded.data());
  const std::size_t size = encoded.size();
  std::size_t at = 0;
  for (std::uint32_t pos = 0; at < size; ++pos) {
    std::uint64_t id = bytes[at];
    if (id < 0x80) {
      ++at;
    } else if (at + 1 < size && bytes[at + 1] < 0x80) {
      id = (id & 0x7F) | (std::uint64_t{bytes[at + 1]} << 7);
      at += 2;
    } else if (!get_varint(encoded, at, id)) {
      break;
    }
    if (!(maybe[(id & 127) >> 6] >> (id & 63) & 1)) continue;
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
