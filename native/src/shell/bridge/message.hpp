#pragma once
// One message of the page: JSON text {"cmd": name, "args": {...}}.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "core/args.hpp"

namespace ostrel::shell {

struct PageMessage {
  std::string cmd;
  nlohmann::json args;             // always an object
  args::DuplicateKeys duplicates;  // keys the text gave twice, with pointers relative to args
};

// Deeper messages are refused before they are copied (copies recurse).
inline constexpr int kMaxMessageDepth = 256;

// The message, or the error text the page gets for a malformed one. A
// missing or null "args" reads as an empty object.
Result<PageMessage> parse_page_message(std::string_view text);

}  // namespace ostrel::shell
