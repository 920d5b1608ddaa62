#include "search/analyzer.hpp"
#include "search/bm25.hpp"
#include "search/forward_index.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace ostrel::search {
namespace {

struct PhraseCase {
  const char* name;
  std::vector<std::vector<std::uint32_t>> positions;
  std::vector<std::uint32_t> offsets;
  std::uint32_t slop;
  std::uint32_t frequency;
};
void PrintTo(const PhraseCase& c, std::ostream* os) { *os << c.name; }

class PhraseFrequency : public ::testing::TestWithParam<PhraseCase> {};

TEST_P(PhraseFrequency, CountsSequencesAtTheQueryGaps) {
  const auto& c = GetParam();
  EXPECT_EQ(phrase_frequency(c.positions, c.offsets, c.slop), c.frequency);
  // Working lists left over from a longer phrase change nothing.
  PhraseScratch used;
  phrase_frequency({{1, 2, 3, 4}, {2, 3, 4, 5}, {3, 4, 5, 6}}, {0, 1, 2}, 3, used);
  EXPECT_EQ(phrase_frequency(c.positions, c.offsets, c.slop, used), c.frequency);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhraseFrequency,
    ::testing::Values(PhraseCase{"adjacent", {{1, 7}, {2, 9}}, {0, 1}, 0, 1},
                      PhraseCase{"twice", {{1, 7}, {2, 8}}, {0, 1}, 0, 2},
                      PhraseCase{"reversed_never", {{5}, {4}}, {0, 1}, 3, 0},
                      PhraseCase{"one_apart_without_slop", {{1}, {3}}, {0, 1}, 0, 0},
                      PhraseCase{"one_apart_within_slop", {{1}, {3}}, {0, 1}, 1, 1},
                      PhraseCase{"too_far_for_slop", {{1}, {6}}, {0, 1}, 3, 0},
                      // A dropped query word leaves a gap of two: exactly two.
                      PhraseCase{"query_gap_exact", {{1}, {3}}, {0, 2}, 0, 1},
                      PhraseCase{"query_gap_not_adjacent", {{1}, {2}}, {0, 2}, 0, 0},
                      PhraseCase{"three_terms", {{1, 10}, {2, 11}, {3, 20}}, {0, 1, 2}, 0, 1},
                      PhraseCase{"repeated_word", {{1, 2, 3}, {1, 2, 3}}, {0, 1}, 0, 2},
                      PhraseCase{"missing_term", {{1}, {}}, {0, 1}, 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Bm25, GrowsWithFrequencyAndFallsWithLengthAndDocumentFrequency) {
  double idf = bm25_idf(1, 100);
  EXPECT_GT(bm25_score(idf, 3, 10, 10), bm25_score(idf, 1, 10, 10));
  EXPECT_GT(bm25_score(idf, 1, 5, 10), bm25_score(idf, 1, 50, 10));
  EXPECT_GT(bm25_idf(1, 100), bm25_idf(50, 100));
  EXPECT_LT(bm25_score(idf, 1000, 1, 10), bm25_upper_bound(idf));
}

}  // namespace
}  // namespace ostrel::search

namespace ostrel::search {
namespace {

// Numbers as a dictionary would give them: one per distinct token.
std::vector<std::uint32_t> numbered(const std::vector<Token>& tokens, std::map<std::string, std::uint32_t>& numbers) {
  std::vector<std::uint32_t> ids;
  for (const auto& t : tokens) ids.push_back(numbers.emplace(t.text, numbers.size() + 1).first->second);
  return ids;
}

TEST(ForwardIndex, GivesEachWantedTokensPositionsWithGapsKept) {
  std::map<std::string, std::uint32_t> numbers;
  auto tokens = analyze_default("budget b a " + std::string(41, 'x') + " budgets c a bud");
  auto encoded = encode_forward(tokens, numbered(tokens, numbers));
  std::vector<std::uint32_t> wanted;
  for (const char* w : {"a", "budgets", "c", "bud", "b"}) wanted.push_back(numbers.at(w));
  wanted.insert(wanted.begin() + 3, 999);  // a number this field does not hold
  auto positions = forward_positions(encoded, wanted);
  EXPECT_EQ(positions, (std::vector<std::vector<std::uint32_t>>{{2, 6}, {4}, {5}, {}, {7}, {1}}));
  EXPECT_EQ(forward_positions(encoded, {numbers.at("a")}), (std::vector<std::vector<std::uint32_t>>{{2, 6}}));
  // The same token twice in a phrase gets its positions twice.
  EXPECT_EQ(forward_positions(encoded, {numbers.at("a"), numbers.at("a")}),
            (std::vector<std::vector<std::uint32_t>>{{2, 6}, {2, 6}}));
  // Lists reused from a call that wanted more come back holding only this call's.
  std::vector<std::vector<std::uint32_t>> reused;
  forward_positions(encoded, wanted, reused);
  forward_positions(encoded, {numbers.at("c"), numbers.at("b")}, reused);
  EXPECT_EQ(reused, (std::vector<std::vector<std::uint32_t>>{{5}, {1}}));
}

TEST(ForwardIndex, LargeNumbersAndMalformedValues) {
  std::vector<Token> tokens = {{0, "x"}, {2, "y"}, {3, "z"}};
  auto encoded = encode_forward(tokens, {300, 70000, 5});
  EXPECT_EQ(forward_positions(encoded, {70000, 5, 300}),
            (std::vector<std::vector<std::uint32_t>>{{2}, {3}, {0}}));
  EXPECT_EQ(forward_positions(encode_forward({}, {}), {1}), (std::vector<std::vector<std::uint32_t>>{{}}));
  // Numbers alike in their low seven bits are still told apart.
  std::vector<Token> alike = {{0, "p"}, {1, "q"}, {2, "r"}};
  EXPECT_EQ(forward_positions(encode_forward(alike, {133, 5, 16389}), {5, 16389}),
            (std::vector<std::vector<std::uint32_t>>{{1}, {2}}));
  // A truncated number ends the reading; what came before it stands.
  EXPECT_EQ(forward_positions("\x05\xff", {5}), (std::vector<std::vector<std::uint32_t>>{{0}}));
  EXPECT_EQ(forward_positions("\xff\xff", {1}), (std::vector<std::vector<std::uint32_t>>{{}}));
}

}  // namespace
}  // namespace ostrel::search
