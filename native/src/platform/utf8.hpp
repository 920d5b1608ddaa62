#pragma once
// UTF-8 text: what is valid, and a lossy repair for bytes that must become
// text (the JSON writer throws on invalid UTF-8, and speech segments or file
// names may be cut inside a character).
#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::platform {

// The sequence that starts at byte `i`: its length when valid; when not, how
// many bytes a decoder reads before it meets the fault (the first byte and
// the continuation bytes that fitted), at least one.
struct Utf8Sequence {
  std::size_t length;
  bool valid;
};
Utf8Sequence utf8_sequence_at(std::string_view s, std::size_t i);

bool is_valid_utf8(std::string_view bytes);
// Replaces every byte that does not start a valid sequence by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace ostrel::platform
