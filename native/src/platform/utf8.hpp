#pragma once
// UTF-8 text: what is valid, and a lossy repair for bytes that must become
// text (the JSON writer throws on invalid UTF-8, and speech segments or file
// names may be cut inside a character).
#include <string>
#include <string_view>

namespace ostrel::platform {

bool is_valid_utf8(std::string_view bytes);
// Replaces every byte that does not start a valid sequence by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace ostrel::platform
