#pragma once
// Readers of command arguments. Each answers the value or the reason it
// cannot be read, worded like a JSON reader's own messages.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace ostrel::args {

// "invalid args `key` for command `cmd`: reason"
std::string arg_error(const std::string& command, const std::string& key, const std::string& reason);
std::string missing_key_reason(const std::string& command, const std::string& key);
// "string \"x\"", "integer `3`", "floating point `2.5`", "boolean `true`", "null", "map", "sequence"
std::string describe(const nlohmann::json& v);

Result<std::string> read_string(const nlohmann::json& v);
Result<float> read_f32(const nlohmann::json& v);
Result<std::uint64_t> read_u64(const nlohmann::json& v);
Result<std::uint32_t> read_u32(const nlohmann::json& v);
Result<std::uint16_t> read_u16(const nlohmann::json& v);
Result<std::map<std::string, std::string>> read_string_map(const nlohmann::json& v);

// Looks a key up in the argument object: null pointer when absent.
const nlohmann::json* find(const nlohmann::json& object, const std::string& key);

}  // namespace ostrel::args
