#pragma once
// The JSON text of an answer for the page, as `dump()` writes it (compact,
// UTF-8, invalid sequences replaced by U+FFFD), but copying runs of plain
// text at once: answers carry whole transcripts, megabytes of text.
#include <string>

#include <nlohmann/json.hpp>

namespace ostrel::shell {

std::string to_json_text(const nlohmann::json& value);

}  // namespace ostrel::shell
