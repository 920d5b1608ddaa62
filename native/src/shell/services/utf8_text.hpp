#pragma once
// Text handed to the page must be valid UTF-8 (the JSON writer throws on
// anything else).
#include <string>
#include <string_view>

namespace ostrel::shell {

bool is_valid_utf8(std::string_view bytes);
// Replaces every invalid sequence by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace ostrel::shell
