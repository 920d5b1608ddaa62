#include "search/analyzer.hpp"
#include "search/bm25.hpp"
#include "search/forward_index.hpp"

#include <gtest/gtest.h>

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

TEST(ForwardIndex, GivesEachWantedTokensPositionsWithGapsKept) {
  auto encoded = encode_forward(analyze_default("budget b a " + std::string(41, 'x') + " budgets c a bud"));
  auto positions = forward_positions(encoded, {"a", "budgets", "c", "zz", "bud", "b"});
  EXPECT_EQ(positions, (std::vector<std::vector<std::uint32_t>>{{2, 6}, {4}, {5}, {}, {7}, {1}}));
  EXPECT_EQ(forward_positions(encoded, {"a"}), (std::vector<std::vector<std::uint32_t>>{{2, 6}}));
}

TEST(ForwardIndex, EmptyFieldAndMalformedValueGiveNoPositions) {
  EXPECT_EQ(forward_positions(encode_forward({}), {"a"}), (std::vector<std::vector<std::uint32_t>>{{}}));
  EXPECT_EQ(forward_positions("\xff\xff", {"a"}), (std::vector<std::vector<std::uint32_t>>{{}}));
  EXPECT_EQ(forward_positions("\x02\x01" "a", {"a"}), (std::vector<std::vector<std::uint32_t>>{{}}));
}

}  // namespace
}  // namespace ostrel::search
