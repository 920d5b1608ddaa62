/*
 * Serialises JSON to text with its own string escaping, so strings holding invalid UTF-8 still
 * produce output, with each bad sequence turned into one U+FFFD. The append function walks objects
 * and arrays recursively and sends every key and string value through append_string. Numbers,
 * booleans and null go to the library's dump. Control characters are escaped, and valid multibyte
 * sequences are copied as they are.
 */
#include "shell/json_text.hpp"

#include <cstdio>
#include <string_view>

namespace ostrel::shell {
namespace {

using nlohmann::json;

// The UTF-8 sequence whose first byte (not ASCII) is at `i`: its length when
// valid (`valid`), else how many bytes one replacement character stands for
// (the lead byte and the continuation bytes that fitted before the fault).
struct Sequence {
  std::size_t length;
  bool valid;
};

// Lead bytes C2–DF take one continuation byte, E0–EF take two and F0–F4 take three. For E0, ED, F0
// and F4, the second byte's range is narrowed. Any other lead byte, including a stray continuation
// byte, is one bad byte. Example: E2 82 AC gives {3, true}, while E2 82 41 gives {2, false}, so 41
// is then read again as plain ASCII.
Sequence sequence_at(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k < n; ++k) {
    // A sequence cut short by the end of the input counts only the bytes present.
    if (i + k >= s.size()) return {k, false};
    const unsigned char b = byte(i + k);
    const bool fits = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!fits) return {k, false};
  }
  return {n, true};
}

// Bytes from space to 7E, apart from quote and backslash, are copied unchanged; 7F is kept out
// here and copied by its own branch below.
bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

void append_string(std::string_view s, std::string& out) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = i;
    while (run < s.size() && plain(static_cast<unsigned char>(s[run]))) ++run;
    out.append(s.data() + i, run - i);
    if (run == s.size()) break;
    i = run;
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      ++i;
      continue;
    }
    if (c == 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const Sequence seq = sequence_at(s, i);
    if (seq.valid) out.append(s.data() + i, seq.length);
    else out += "\xEF\xBF\xBD";
    i += seq.length;
  }
  out += '"';
}

void append(const json& value, std::string& out) {
  switch (value.type()) {
    case json::value_t::object: {
      out += '{';
      bool first = true;
      // Keys are written in the order items() yields them.
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_string(key, out);
        out += ':';
        append(item, out);
      }
      out += '}';
      return;
    }
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        append(item, out);
      }
      out += ']';
      return;
    }
    case json::value_t::string:
      append_string(value.get_ref<const std::string&>(), out);
      return;
    default:
      // Only non-string scalars reach dump here, with its replace handler, since strings are
      // escaped above.
      out += value.dump(-1, ' ', false, json::error_handler_t::replace);
      return;
  }
}

}  // namespace

std::string to_json_text(const nlohmann::json& value) {
  std::string out;
  append(value, out);
  return out;
}

}  // namespace ostrel::shell
