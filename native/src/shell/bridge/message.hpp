#pragma once
// One message of the page: JSON text {"cmd": name, "args": {...}}.
#include <optional>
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

// Long texts may cross after the JSON instead of inside it, so they are
// neither escaped by the page nor unescaped here: the JSON, this separator,
// then the texts one after another; the JSON's "tail" lists
// [pointer into args, length in UTF-16 code units] for each, and each
// pointer names a null that holds its place.
inline constexpr char kTailSeparator = '\x1e';

// The message, or the error text the page gets for a malformed one. A
// missing or null "args" reads as an empty object.
Result<PageMessage> parse_page_message(std::string_view text);

}  // namespace ostrel::shell
