/*
 * Checks UTF-8 against the well-formed byte ranges. The first byte fixes the sequence length and
 * the allowed range of the second byte, which rules out overlong forms, surrogates and values
 * above U+10FFFF. is_valid_utf8 and to_utf8_lossy both walk the bytes through utf8_sequence_at.
 * The lossy copy is built only after a validity check has failed.
 */
#include "platform/utf8.hpp"

namespace ostrel::platform {

Utf8Sequence utf8_sequence_at(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // The caller must pass `i` below s.size().
  const unsigned char c = byte(i);
  if (c < 0x80) return {1, true};
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // E0 followed by a byte below A0 would encode a code point that fits in two bytes, an overlong
    // form.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    // F4 followed by 90 or above would encode a value beyond U+10FFFF.
    if (c == 0xF4) hi = 0x8F;
  } else {
    // This catches continuation bytes 80–BF, the overlong leads C0 and C1, and F5–FF.
    return {1, false};
  }
  for (std::size_t k = 1; k < n; ++k) {
    // A sequence cut off by the end of the text reports the k bytes present as invalid.
    if (i + k >= s.size()) return {k, false};
    const unsigned char b = byte(i + k);
    const bool fits = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!fits) return {k, false};
  }
  return {n, true};
}

namespace {

// Length of the valid sequence at `i`, or 0 when it is invalid.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  const Utf8Sequence seq = utf8_sequence_at(s, i);
  return seq.valid ? seq.length : 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = sequence_length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  // Stored text is nearly always valid: check once, copy once.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = sequence_length(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is replaced before scanning again. For example, E2 82 41 gives U+FFFD,
      // U+FFFD, then "A", because the stray 82 is invalid on its own.
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace ostrel::platform
