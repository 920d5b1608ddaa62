/*
 * Matches scope patterns by recursion over pattern and text. A wildcard tries each split point of
 * the text in turn, while a literal or '?' consumes one character and fails the branch on a
 * mismatch.
 */
#include "shell/page_services/glob_match.hpp"

namespace ostrel::shell {

bool glob_match(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.substr(0, 2) == "**") {
    std::string_view rest = pattern.substr(2);
    // "dir/**" also matches "dir" itself.
    if (rest.empty()) return true;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (glob_match(rest, text.substr(i))) return true;
    }
    return false;
  }
  if (pattern[0] == '*') {
    std::string_view rest = pattern.substr(1);
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (glob_match(rest, text.substr(i))) return true;
      // A single '*' may not span a '/': "*.txt" matches "a.txt" but not "d/a.txt".
      if (i < text.size() && text[i] == '/') return false;
    }
    return false;
  }
  if (text.empty()) return false;
  // '?' consumes exactly one character, and never a '/'.
  if (pattern[0] == '?') return text[0] != '/' && glob_match(pattern.substr(1), text.substr(1));
  return pattern[0] == text[0] && glob_match(pattern.substr(1), text.substr(1));
}

}  // namespace ostrel::shell
