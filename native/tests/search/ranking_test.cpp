/*
 * Checks relative ranking in a small index: a hit in a more heavily boosted field, an unbroken
 * phrase, an exact gap left by a dropped long word, a shorter field and a rarer term each lift one
 * document above a rival. Documents go in through the fixture's add and come back from ids in rank
 * order, so each test builds documents differing in one respect and asserts their order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "search_fixture.hpp"

namespace ostrel::search {
namespace {

using testing_support::IndexTest;
using testing_support::make_doc;
using ::testing::ElementsAre;

using Ranking = IndexTest;

std::string filler(int words) {
  std::string s;
  // Cycles through 50 distinct filler words, so long content adds length without holding any query
  // word.
  for (int i = 0; i < words; ++i) s += "filler" + std::to_string(i % 50) + " ";
  return s;
}

// Every searched field with the same few words, so only the field's boost
// tells two documents apart.
TranscriptDocument in_field(const std::string& id, const std::string& field, const std::string& text) {
  TranscriptDocument d = make_doc(id, "aaa bbb", "aaa bbb", "aaa bbb");
  d.sentiment_str = d.action_items_str = d.follow_up_str = d.arguments_str = d.related_topics_str =
      d.main_points_str = d.stories_str = "aaa bbb";
  // Any field other than title or content writes the summary, so only these three fields can be
  // compared here.
  std::string* slot = field == "title" ? &d.title_str : field == "content" ? &d.content_str : &d.summary_str;
  *slot = text;
  return d;
}

struct FieldPair {
  const char* stronger;
  const char* weaker;
};
void PrintTo(const FieldPair& p, std::ostream* os) { *os << p.stronger << " over " << p.weaker; }

class FieldBoostOrder : public IndexTest, public ::testing::WithParamInterface<FieldPair> {};

TEST_P(FieldBoostOrder, HitInTheHigherBoostedFieldRanksFirst) {
  // Insert the weaker one first so that insertion order cannot decide a tie.
  add({in_field("/weaker", GetParam().weaker, "budget bbb"), in_field("/stronger", GetParam().stronger, "budget bbb")});
  EXPECT_THAT(ids("budget"), ElementsAre("/stronger", "/weaker"));
}

INSTANTIATE_TEST_SUITE_P(Fields, FieldBoostOrder,
                         ::testing::Values(FieldPair{"title", "content"}, FieldPair{"summary", "content"},
                                           FieldPair{"title", "summary"}),
                         [](const auto& info) { return std::string(info.param.stronger) + "_over_" + info.param.weaker; });

TEST_F(Ranking, PhraseBeatsScatteredTerms) {
  add({make_doc("/scattered", "notes", "budget talk then quarterly numbers came"),
       make_doc("/phrase", "notes", "the quarterly budget talk was approved")});
  EXPECT_THAT(ids("quarterly budget"), ElementsAre("/phrase", "/scattered"));
}

TEST_F(Ranking, DroppedLongWordMakesTheGapExact) {
  const std::string long_word(41, 'x');
  add({make_doc("/adjacent", "notes", "the quarterly budget was fine"),
       make_doc("/gap", "notes", "the quarterly draft budget was")});
  // With the long word dropped the query wants budget two positions after quarterly, which only
  // /gap has ("quarterly draft budget").
  EXPECT_THAT(ids("quarterly " + long_word + " budget"), ElementsAre("/gap", "/adjacent"));
  // Without the long word, adjacency wins instead.
  EXPECT_THAT(ids("quarterly budget"), ElementsAre("/adjacent", "/gap"));
}

TEST_F(Ranking, TermIsWeighedByItsOwnFieldLengthNotTheDocuments) {
  // A short title wins even though its transcript is far longer.
  add({make_doc("/long-title", "budget plan for the next year", "short"),
       make_doc("/short-title", "budget", filler(400))});
  EXPECT_THAT(ids("budget"), ElementsAre("/short-title", "/long-title"));
}

TEST_F(Ranking, RarerTermWeighsMoreThanCommonOne) {
  std::vector<TranscriptDocument> docs = {make_doc("/rare", "notes", "common rare"),
                                          make_doc("/common", "notes", "common common")};
  // Common then appears in all ten documents and rare in one, so rare carries more weight.
  for (int i = 0; i < 8; ++i) docs.push_back(make_doc("/other" + std::to_string(i), "notes", "common words"));
  add(docs);
  // Only the top two hits are taken, so the eight filler documents cannot crowd the result.
  auto hits = ids("rare common", 2);
  EXPECT_THAT(hits, ElementsAre("/rare", "/common"));
}

}  // namespace
}  // namespace ostrel::search
