#pragma once
// A field's tokens in position order, stored with each document so phrase
// gaps can be checked exactly: per position the token's number in the
// index's token dictionary (0 where a dropped long token left a gap), as
// varints. Common words are met first and get the smallest numbers, so most
// positions take one byte. Read sequentially through a value stream, this
// is far cheaper than a position-table lookup per term and document.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/analyzer.hpp"

namespace ostrel::search {

// `ids[i]` is the dictionary number of `tokens[i]`.
std::string encode_forward(const std::vector<Token>& tokens, const std::vector<std::uint32_t>& ids);

// The positions of each wanted token number in an encoded field, in order;
// an absent number gets an empty list. Decoding stops at malformed input.
std::vector<std::vector<std::uint32_t>> forward_positions(std::string_view encoded,
                                                          const std::vector<std::uint32_t>& wanted);
// The same into `positions`, whose lists keep their capacity from call to call.
void forward_positions(std::string_view encoded, const std::vector<std::uint32_t>& wanted,
                       std::vector<std::vector<std::uint32_t>>& positions);

}  // namespace ostrel::search
