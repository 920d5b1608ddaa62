/*
 * Checks the text analyzers by the exact tokens they return. Each case of the parameterised suite
 * passes a string to analyze_default and compares the whole list of position and text pairs, so a
 * dropped token shows up as a missing position. Separate tests cover the cap on kept tokens, which
 * both analyzers take, and analyze_raw keeping a whole value as a single term.
 */
#include "search/analyzer.hpp"

#include <gtest/gtest.h>

namespace ostrel::search {
namespace {

// The name becomes the test's name and is all PrintTo shows, so a failing case with raw bytes in
// its text prints readably.
struct AnalyzerCase {
  const char* name;
  std::string text;
  std::vector<Token> tokens;
};
void PrintTo(const AnalyzerCase& c, std::ostream* os) { *os << c.name; }

class DefaultAnalyzer : public ::testing::TestWithParam<AnalyzerCase> {};

TEST_P(DefaultAnalyzer, GivesTheTokensAtTheirPositions) {
  EXPECT_EQ(analyze_default(GetParam().text), GetParam().tokens);
}

// Repeating whole byte sequences keeps byte lengths exact: 20 copies of the two-byte "é" give 40
// bytes, 21 give 42.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// k40 sits at the byte limit and is kept; k41 is one byte over, so it is dropped but its position
// is still used.
const std::string k40(40, 'a');
const std::string k41(41, 'b');

INSTANTIATE_TEST_SUITE_P(
    Texts, DefaultAnalyzer,
    ::testing::Values(
        AnalyzerCase{"punctuation_splits", "Hello, World! it's 2024-05", {{0, "hello"}, {1, "world"}, {2, "it"}, {3, "s"}, {4, "2024"}, {5, "05"}}},
        AnalyzerCase{"only_stop_characters", " ,.;:!? \"'~-*() ", {}},
        AnalyzerCase{"empty", "", {}},
        AnalyzerCase{"forty_bytes_kept", "x " + k40 + " y", {{0, "x"}, {1, k40}, {2, "y"}}},
        AnalyzerCase{"long_token_leaves_gap", "x " + k41 + " y", {{0, "x"}, {2, "y"}}},
        // The limit counts bytes, not letters: 21 x "é" is 42 bytes.
        AnalyzerCase{"long_multibyte_dropped", "a " + repeat("\xC3\xA9", 21) + " b", {{0, "a"}, {2, "b"}}},
        AnalyzerCase{"multibyte_forty_bytes_kept", repeat("\xC3\xA9", 20), {{0, repeat("\xC3\xA9", 20)}}},
        AnalyzerCase{"unicode_lower_cased", "GRÖẞE Ärger ΣΟΦΊΑ", {{0, "größe"}, {1, "ärger"}, {2, "σοφία"}}},
        AnalyzerCase{"cjk_run_is_one_token", "会议 记录", {{0, "会议"}, {1, "记录"}}},
        AnalyzerCase{"combining_marks_stay_in_word", "नमस्ते cafe\xCC\x81", {{0, "नमस्ते"}, {1, "cafe\xCC\x81"}}},
        AnalyzerCase{"ascii_start_then_accents_lower_cased", "CAFE\xCC\x81 MixedÉ 42B",
                     {{0, "cafe\xCC\x81"}, {1, "mixedé"}, {2, "42b"}}},
        AnalyzerCase{"invalid_utf8_separates", "ab\xFF" "cd", {{0, "ab"}, {1, "cd"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// With a cap of 2, the dropped 41-byte token does not count as kept, so the two kept tokens are
// "one" at 0 and "two" at 2. A cap of 0 yields nothing from either analyzer.
TEST(DefaultAnalyzer, StopsReadingOnceEnoughTokensAreKept) {
  const std::string text = "one " + k41 + " two three four";
  EXPECT_EQ(analyze_default(text, 2), (std::vector<Token>{{0, "one"}, {2, "two"}}));
  EXPECT_EQ(analyze_default(text, 0), std::vector<Token>{});
  EXPECT_EQ(analyze_raw(text, 0), std::vector<Token>{});
}

TEST(RawAnalyzer, KeepsTheWholeValueAsOneTerm) {
  EXPECT_EQ(analyze_raw("/Users/Me/Rec 1.mp3"), (std::vector<Token>{{0, "/Users/Me/Rec 1.mp3"}}));
}

}  // namespace
}  // namespace ostrel::search
