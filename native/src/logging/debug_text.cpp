/*
 * Renders the page's log record values as debug text. Strings are double-quoted with escapes,
 * optional values become Some(..) or None, and maps become quoted key-value pairs in key order.
 */
#include "logging/debug_text.hpp"

namespace ostrel::logging {

std::string debug_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >> 4) out += kHex[c >> 4];
          out += kHex[c & 0xf];
          out += '}';
        } else {
          // Bytes 0x80 and up are copied unchanged.
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string debug_optional(const std::optional<std::string>& value) {
  return value ? "Some(" + debug_quoted(*value) + ")" : "None";
}

std::string debug_optional(const std::optional<std::uint32_t>& value) {
  return value ? "Some(" + std::to_string(*value) + ")" : "None";
}

// std::map iterates in key order, so the pairs come out sorted by key; an empty map gives
// Some({}).
std::string debug_optional(const std::optional<std::map<std::string, std::string>>& value) {
  if (!value) return "None";
  std::string out = "Some({";
  bool first = true;
  for (const auto& [k, v] : *value) {
    if (!first) out += ", ";
    first = false;
    out += debug_quoted(k);
    out += ": ";
    out += debug_quoted(v);
  }
  out += "})";
  return out;
}

std::string_view log_level_debug_name(std::uint16_t level) {
  switch (level) {
    case 1: return "Trace";
    case 2: return "Debug";
    case 3: return "Info";
    case 4: return "Warn";
    case 5: return "Error";
    // Any other number yields an empty view.
    default: return {};
  }
}

}  // namespace ostrel::logging
