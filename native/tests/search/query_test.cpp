/*
 * Checks how build_query turns search text into a BooleanQuery: one term clause per searched field
 * for each kept word, twelve boosted phrase clauses ahead of them when two or more words remain,
 * and caller boosts appended after. The phrases and terms helpers pull one clause kind out of the
 * should list in order, which lets a test index per field. Parameterized cap cases confirm that
 * only the first kMaxQueryTokens words count, and that long words dropped from the text still take
 * a position.
 */
#include "search/query.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace ostrel::search {
namespace {

// Order follows q.should, so for one word index i lines up with kSearchedFields[i].
std::vector<PhraseClause> phrases(const BooleanQuery& q) {
  std::vector<PhraseClause> out;
  for (const auto& c : q.should) {
    if (auto* p = std::get_if<PhraseClause>(&c)) out.push_back(*p);
  }
  return out;
}

std::vector<TermClause> terms(const BooleanQuery& q) {
  std::vector<TermClause> out;
  for (const auto& c : q.should) {
    if (auto* t = std::get_if<TermClause>(&c)) out.push_back(*t);
  }
  return out;
}

TEST(BuildQuery, OneWordGivesOneTermClausePerSearchedField) {
  auto q = build_query("Budget", {}, {});
  EXPECT_TRUE(phrases(q).empty());
  auto t = terms(q);
  ASSERT_EQ(t.size(), 10u);
  for (std::size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(t[i].term.field, kSearchedFields[i]);
    EXPECT_EQ(t[i].term.text, "budget");
  }
  EXPECT_FLOAT_EQ(t[0].boost, 0.8f);  // content
  EXPECT_FLOAT_EQ(t[1].boost, 2.0f);  // title
}

TEST(BuildQuery, TwoWordsGiveTwelvePhrasesThenTwentyTerms) {
  auto q = build_query("hello world", {}, {});
  // 32 clauses: 12 phrase clauses, then 2 words times 10 fields of term clauses.
  ASSERT_EQ(q.should.size(), 32u);
  // Content and title each appear twice among the twelve; the list fixes both the order and each
  // boost.
  const std::vector<std::pair<std::string, float>> expected = {
      {"content", 2.0f},   {"title", 5.0f},        {"content", 2.0f},  {"title", 5.0f},
      {"sentiment", 2.0f}, {"summary", 4.0f},      {"action_items", 4.0f}, {"follow_up", 4.0f},
      {"arguments", 3.6f}, {"related_topics", 3.6f}, {"main_points", 3.6f}, {"stories", 3.6f}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto* p = std::get_if<PhraseClause>(&q.should[i]);
    ASSERT_NE(p, nullptr) << i;
    EXPECT_EQ(p->terms.front().field, expected[i].first) << i;
    EXPECT_FLOAT_EQ(p->boost, expected[i].second) << i;
    EXPECT_EQ(p->slop, 0);
  }
  for (std::size_t i = 12; i < 32; ++i) EXPECT_TRUE(std::holds_alternative<TermClause>(q.should[i])) << i;
}

TEST(BuildQuery, RepeatedWordGivesRepeatedTermClauses) {
  auto t = terms(build_query("go go", {}, {}));
  ASSERT_EQ(t.size(), 20u);
  // A repeated word is not merged: each copy keeps its own position, 0 and 1.
  EXPECT_EQ(t[0].term, (QueryTerm{0, "content", "go"}));
  EXPECT_EQ(t[1].term, (QueryTerm{1, "content", "go"}));
}

TEST(BuildQuery, TextWithoutLettersOrDigitsGivesNoClause) {
  // None of these texts holds a letter or digit, so no token survives and neither list gets a
  // clause.
  for (const char* text : {"", "   ", "!?.,", "\"\"", ":~*"}) {
    auto q = build_query(text, {}, {});
    EXPECT_TRUE(q.should.empty()) << text;
    EXPECT_TRUE(q.must.empty()) << text;
  }
}

TEST(BoostedPhrase, SlopGrowsWithTheLastPositionUpToThree) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"a b", 0}, {"a b c", 0}, {"a b c d", 1}, {"a b c d e", 2}, {"a b c d e f", 3}, {"a b c d e f g", 3}};
  for (const auto& [text, slop] : cases) {
    auto p = phrases(build_query(text, {}, {}));
    ASSERT_FALSE(p.empty()) << text;
    EXPECT_EQ(p.front().slop, slop) << text;
  }
}

TEST(BoostedPhrase, DroppedLongWordLeavesAGapInPositions) {
  // The 41-character word is dropped but still takes position 1, so budget lands at 2 and the slop
  // is 2 minus 2, which is 0.
  auto p = phrases(build_query("quarterly " + std::string(41, 'x') + " budget", {}, {}));
  ASSERT_FALSE(p.empty());
  ASSERT_EQ(p.front().terms.size(), 2u);
  EXPECT_EQ(p.front().terms[0].position, 0u);
  EXPECT_EQ(p.front().terms[1].position, 2u);
  EXPECT_FLOAT_EQ(p.front().boost, 2.0f);  // two terms, not three
  EXPECT_EQ(p.front().slop, 0);
}

TEST(BuildQuery, ExtraClausesFollowAndMustOnesWeighNothing) {
  // Two extra should boosts give only one clause (11 is 10 plus 1): the id one, placed last, while
  // the unknown field adds none.
  std::vector<QueryBoost> should = {{Boost{Boost::Id{"/a.mp3"}}, 3.0f},
                                    {Boost{Boost::FieldTerm{"no_such_field", 7}}, 1.0f}};
  std::vector<QueryBoost> must = {{Boost{Boost::FieldTerm{"title", 42}}, 9.0f}};
  auto q = build_query("word", must, should);
  ASSERT_EQ(q.should.size(), 11u);
  const auto& id = std::get<TermClause>(q.should.back());
  EXPECT_EQ(id.term.field, "id");
  EXPECT_EQ(id.term.text, "/a.mp3");
  EXPECT_FLOAT_EQ(id.boost, 3.0f);
  ASSERT_EQ(q.must.size(), 1u);
  const auto& title = std::get<TermClause>(q.must.front());
  EXPECT_EQ(title.term.text, "42");
  // A must clause carries boost 0 whatever boost was asked for, and its number becomes the term
  // text "42".
  EXPECT_FLOAT_EQ(title.boost, 0.0f);
}

// Distinct numbered words, so no repeat or dropped word changes the count.
std::string numbered_words(int count, const std::string& prefix = "w") {
  std::string text;
  for (int i = 0; i < count; ++i) text += prefix + std::to_string(i) + " ";
  return text;
}

std::string quoted_phrases(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\"alpha" + std::to_string(i) + " beta" + std::to_string(i) + "\" ";
  return text;
}

struct CapCase {
  const char* name;
  std::string text;
  std::size_t terms_per_field;  // also the length of each phrase
  // Position of the last kept word; phrase slop is derived from it.
  std::uint32_t last_position;
};
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class QueryCap : public ::testing::TestWithParam<CapCase> {};

// Only the first kMaxQueryTokens words are searched, whatever the text holds.
TEST_P(QueryCap, BoundsTermAndPhraseClauses) {
  const auto& c = GetParam();
  auto q = build_query(c.text, {}, {});
  auto t = terms(q);
  ASSERT_EQ(t.size(), c.terms_per_field * kSearchedFields.size());
  if (c.terms_per_field > 0) {
    EXPECT_EQ(t[c.terms_per_field - 1].term.position, c.last_position);
  }
  auto p = phrases(q);
  // Phrase clauses appear only when at least two words remain.
  EXPECT_EQ(p.size(), c.terms_per_field > 1 ? 12u : 0u);
  for (const auto& phrase : p) {
    EXPECT_EQ(phrase.terms.size(), c.terms_per_field);
    // With more than five words the slop is capped at 3; otherwise it is the last position minus
    // two, never below 0.
    EXPECT_EQ(phrase.slop, c.terms_per_field > 5 ? 3 : static_cast<int>(std::max<std::int64_t>(0, c.last_position - 2)));
  }
}

// In long_words_between the 60-character word holds position 1, so the last kept word sits one
// past kMaxQueryTokens minus one; a one-megabyte token is dropped alone, leaving budget and review
// at positions 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Texts, QueryCap,
    ::testing::Values(CapCase{"at_the_cap", numbered_words(kMaxQueryTokens), kMaxQueryTokens, kMaxQueryTokens - 1},
                      CapCase{"one_past_the_cap", numbered_words(kMaxQueryTokens + 1), kMaxQueryTokens,
                              kMaxQueryTokens - 1},
                      CapCase{"ten_thousand_words", numbered_words(10000), kMaxQueryTokens, kMaxQueryTokens - 1},
                      // Each quoted pair is two plain words.
                      CapCase{"thousand_quoted_phrases", quoted_phrases(1000), kMaxQueryTokens, kMaxQueryTokens - 1},
                      // Dropped long words keep their positions but do not count.
                      CapCase{"long_words_between", "a " + std::string(60, 'x') + " " + numbered_words(40),
                              kMaxQueryTokens, kMaxQueryTokens},
                      CapCase{"one_megabyte_token", std::string(1 << 20, 'a'), 0, 0},
                      CapCase{"megabyte_token_then_words", std::string(1 << 20, 'a') + " budget review", 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::search
