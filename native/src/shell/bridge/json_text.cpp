/*
 * Writes compact JSON text by hand. Objects and arrays are walked recursively, strings and keys go
 * through append_string, and every other value is left to dump, with invalid UTF-8 replaced.
 * append_string copies each run of plain ASCII bytes with a single append and then handles the one
 * byte that ended the run.
 */
#include "shell/bridge/json_text.hpp"

#include <cstdio>
#include <string_view>

#include "platform/utf8.hpp"

namespace ostrel::shell {
namespace {

using nlohmann::json;

// Plain means printable ASCII other than the quote and the backslash, so it can be copied without
// an escape.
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
    // DEL is not plain, but JSON needs no escape for it, so it is copied unchanged.
    if (c == 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A byte of 0x80 or above starts a multi-byte sequence. A valid sequence is copied whole;
    // otherwise U+FFFD (EF BF BD) is written in its place.
    const platform::Utf8Sequence seq = platform::utf8_sequence_at(s, i);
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
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        // Keys are escaped the same way, so invalid UTF-8 in a key is replaced as well.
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
