#pragma once
// The index's analysers. The default one splits text into runs of letters
// and digits, drops tokens over 40 bytes (their position stays taken, so a
// phrase keeps the gap) and lower-cases; the raw one keeps the whole value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::search {

inline constexpr std::size_t kMaxTokenBytes = 40;

struct Token {
  std::uint32_t position = 0;
  std::string text;
  bool operator==(const Token&) const = default;
};

inline constexpr std::size_t kAllTokens = static_cast<std::size_t>(-1);

// Both stop once `max_tokens` tokens are kept; the rest of the text is not read.
std::vector<Token> analyze_default(std::string_view text, std::size_t max_tokens = kAllTokens);
std::vector<Token> analyze_raw(std::string_view text, std::size_t max_tokens = kAllTokens);

// The analyser registered under a tokenizer name ("default" or "raw").
using Analyzer = std::vector<Token> (*)(std::string_view, std::size_t);
Analyzer analyzer_named(std::string_view tokenizer);

}  // namespace ostrel::search
