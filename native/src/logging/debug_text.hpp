#pragma once
// Debug renderings of the page's record values: quoted texts, Some(..)/None
// for optional values, {"k": "v"} for maps.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::logging {

std::string debug_quoted(std::string_view text);
std::string debug_optional(const std::optional<std::string>& value);
std::string debug_optional(const std::optional<std::uint32_t>& value);
std::string debug_optional(const std::optional<std::map<std::string, std::string>>& value);
// "Trace", "Debug", "Info", "Warn", "Error"; empty for any other number.
std::string_view log_level_debug_name(std::uint16_t level);

}  // namespace ostrel::logging
