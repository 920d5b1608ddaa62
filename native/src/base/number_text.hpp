#pragma once
// A number written as plain decimal text, read back whole.
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace ostrel {

// The unsigned number that is the whole of `text`; none for an empty text, a
// sign, a space, any other character or a value that does not fit.
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  T n{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace ostrel
