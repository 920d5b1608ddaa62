/*
 * Implements the argument readers: each read_* checks a JSON value's type and range and answers
 * either the value or a reason worded "invalid type: …, expected …" or "invalid value: …, expected
 * …", using describe for the value. ArgReader then prefixes that reason with the key and command
 * through arg_error. duplicates_below narrows the duplicate keys recorded while parsing to one
 * nested value. find is the lookup every ArgReader read starts from.
 */
#include "core/args.hpp"

#include <cmath>
#include <limits>

namespace ostrel::args {

DuplicateKeys duplicates_below(const DuplicateKeys& all, const std::string& pointer) {
  DuplicateKeys below;
  for (const auto& d : all) {
    // Entries whose object pointer does not begin with `pointer` are skipped.
    if (d.object.compare(0, pointer.size(), pointer) != 0) continue;
    std::string rest = d.object.substr(pointer.size());
    // With pointer "/documents", an entry at "/documents/0" becomes "/0", one at "/documents"
    // itself becomes "" (the value's root), and "/documentsX" is skipped.
    if (!rest.empty() && rest[0] != '/') continue;  // "/ab" is not below "/a"
    below.push_back({std::move(rest), d.key});
  }
  return below;
}

std::string arg_error(const std::string& command, const std::string& key, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

std::string missing_key_reason(const std::string& command, const std::string& key) {
  return "command " + command + " missing required key " + key;
}

std::string describe(const nlohmann::json& v) {
  using nlohmann::json;
  switch (v.type()) {
    case json::value_t::string:
      // The string is shown quoted, with non-ASCII kept; invalid UTF-8 is replaced instead of
      // making dump throw.
      return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::null: return "null";
    case json::value_t::object: return "map";
    case json::value_t::array: return "sequence";
    default: return "value";
  }
}

namespace {
Error invalid_type(const nlohmann::json& v, const char* expected) {
  return make_error("invalid type: " + describe(v) + ", expected " + expected);
}
Error invalid_value(const nlohmann::json& v, const char* expected) {
  return make_error("invalid value: " + describe(v) + ", expected " + expected);
}

// Parsed non-negative integers arrive as number_unsigned and negative ones as number_integer, so
// both are checked; any float, even 2.0, is a type error ("floating point `2.0`").
template <class T>
Result<T> read_unsigned(const nlohmann::json& v, const char* expected) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<T>::max()) return invalid_value(v, expected);
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    // The sign test must come first: for u64, -1 cast to uint64 equals the maximum and would pass
    // the range test. For u16, 70000 gives "invalid value: integer `70000`, expected u16".
    if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) {
      return invalid_value(v, expected);
    }
    return static_cast<T>(n);
  }
  return invalid_type(v, expected);
}
}  // namespace

Result<std::string> read_string(const nlohmann::json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<float> read_f32(const nlohmann::json& v) {
  if (!v.is_number()) return invalid_type(v, "f32");
  double d = v.get<double>();
  // Any JSON number is accepted, integers included; only a finite magnitude above float's largest
  // (about 3.4e38), such as 1e39, is refused, and smaller values are rounded by the cast.
  if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
    return invalid_value(v, "f32");
  }
  return static_cast<float>(d);
}

Result<std::uint64_t> read_u64(const nlohmann::json& v) { return read_unsigned<std::uint64_t>(v, "u64"); }
Result<std::uint32_t> read_u32(const nlohmann::json& v) { return read_unsigned<std::uint32_t>(v, "u32"); }
Result<std::uint16_t> read_u16(const nlohmann::json& v) { return read_unsigned<std::uint16_t>(v, "u16"); }

Result<std::vector<std::string>> read_string_list(const nlohmann::json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    // The first non-string item fails the whole list, and the message describes that item, not the
    // list.
    if (!item.is_string()) return invalid_type(item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::map<std::string, std::string>> read_string_map(const nlohmann::json& v) {
  if (!v.is_object()) return invalid_type(v, "a map");
  std::map<std::string, std::string> out;
  // The result is ordered by key, not in the object's order.
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it.value().is_string()) return invalid_type(it.value(), "a string");
    out.emplace(it.key(), it.value().get<std::string>());
  }
  return out;
}

const nlohmann::json* find(const nlohmann::json& object, const std::string& key) {
  // A non-object argument value reads as every key absent, so ArgReader reports a missing key
  // rather than a type error.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

}  // namespace ostrel::args
