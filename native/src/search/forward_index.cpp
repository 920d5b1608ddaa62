#include "search/forward_index.hpp"

#include <algorithm>
#include <map>

namespace ostrel::search {
namespace {

void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

bool get_varint(std::string_view in, std::size_t& at, std::uint64_t& v) {
  v = 0;
  for (int shift = 0; at < in.size() && shift < 64; shift += 7) {
    auto byte = static_cast<unsigned char>(in[at++]);
    v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;
}

}  // namespace

std::string encode_forward(const std::vector<Token>& tokens) {
  std::map<std::string_view, std::uint32_t> numbers;
  for (const auto& t : tokens) numbers.emplace(t.text, 0);
  std::uint32_t next = 1;
  for (auto& [text, number] : numbers) number = next++;

  // Sorted tokens share prefixes: each is stored as the length it shares
  // with the one before and the rest.
  std::string out;
  put_varint(out, numbers.size());
  std::string_view previous;
  for (const auto& [text, number] : numbers) {
    std::size_t shared = 0;
    while (shared < previous.size() && shared < text.size() && previous[shared] == text[shared]) ++shared;
    put_varint(out, shared);
    put_varint(out, text.size() - shared);
    out.append(text.substr(shared));
    previous = text;
  }
  std::uint32_t length = tokens.empty() ? 0 : tokens.back().position + 1;
  put_varint(out, length);
  std::uint32_t expected = 0;
  for (const auto& t : tokens) {
    for (; expected < t.position; ++expected) put_varint(out, 0);
    put_varint(out, numbers[t.text]);
    expected = t.position + 1;
  }
  return out;
}

std::vector<std::vector<std::uint32_t>> forward_positions(std::string_view encoded,
                                                          const std::vector<std::string>& wanted) {
  std::vector<std::vector<std::uint32_t>> positions(wanted.size());
  if (wanted.empty()) return positions;
  std::size_t at = 0;
  std::uint64_t count = 0;
  if (!get_varint(encoded, at, count)) return positions;
  // Dictionary number of each wanted token (0: not in this field).
  std::vector<std::uint64_t> numbers(wanted.size(), 0);
  std::string_view last_wanted = *std::max_element(wanted.begin(), wanted.end());
  bool passed = false;  // the dictionary is sorted: past the last wanted token, only skip
  std::string text;
  for (std::uint64_t n = 1; n <= count; ++n) {
    std::uint64_t shared = 0, rest = 0;
    if (!get_varint(encoded, at, shared) || !get_varint(encoded, at, rest)) return positions;
    if (rest > encoded.size() - at) return positions;
    if (passed) {
      at += rest;
      continue;
    }
    if (shared > text.size()) return positions;
    text.resize(shared);
    text.append(encoded.substr(at, rest));
    at += rest;
    if (std::string_view(text) > last_wanted) {
      passed = true;
      continue;
    }
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      if (text.size() == wanted[w].size() && text == wanted[w]) numbers[w] = n;
    }
  }
  if (std::all_of(numbers.begin(), numbers.end(), [](auto n) { return n == 0; })) return positions;
  std::uint64_t length = 0;
  if (!get_varint(encoded, at, length)) return positions;
  for (std::uint32_t pos = 0; pos < length; ++pos) {
    std::uint64_t number = 0;
    if (!get_varint(encoded, at, number)) break;
    if (number == 0) continue;
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      if (numbers[w] == number) positions[w].push_back(pos);
    }
  }
  return positions;
}

}  // namespace ostrel::search
