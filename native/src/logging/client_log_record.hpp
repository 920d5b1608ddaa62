#pragma once
// The arguments of the `log` command as the dispatcher reads them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace ostrel::logging {

struct ClientLogRecord {
  std::uint16_t level = 3;  // LogLevel: 1 Trace .. 5 Error
  std::string message;
  std::optional<std::string> file;
  std::optional<std::uint32_t> line;
  std::optional<std::string> user_id;
  std::optional<std::map<std::string, std::string>> key_values;
};

}  // namespace ostrel::logging
