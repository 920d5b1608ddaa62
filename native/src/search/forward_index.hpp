#pragma once
// A field's tokens in position order, stored with each document so phrase
// gaps can be checked exactly: a dictionary of the field's distinct tokens
// and, per position, the token's dictionary number (0 where a dropped long
// token left a gap). Read sequentially through a value stream, this is far
// cheaper than a position-table lookup per term and document.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/analyzer.hpp"

namespace ostrel::search {

std::string encode_forward(const std::vector<Token>& tokens);

// The positions of each wanted token in an encoded field, in order; an
// absent token gets an empty list. Malformed input yields empty lists.
std::vector<std::vector<std::uint32_t>> forward_positions(std::string_view encoded,
                                                          const std::vector<std::string>& wanted);

}  // namespace ostrel::search
