#pragma once
// Scope pattern matching: "**" matches any run of characters, "*" any run
// without "/", "?" one character other than "/"; everything else literally.
#include <string_view>

namespace ostrel::shell {

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace ostrel::shell
