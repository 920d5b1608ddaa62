// The order of hits over a generated corpus, fixed in a table: any change
// to how the index stores documents or evaluates a query must leave every
// ranking exactly as it was. The corpus mixes common and rare words, long
// and empty fields, planted phrases and repeated words.
//
// OSTREL_WRITE_RANKING=<file> writes the table from the current code instead
// of checking it (only when the ranking is meant to change).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "search_fixture.hpp"

namespace ostrel::search {
namespace {

using testing_support::IndexTest;

// splitmix64: the same sequence on every platform and library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

class Corpus {
 public:
  Corpus() : random_(20261216) {
    static const char* parts[] = {"ka", "lo", "mi", "ne", "tor", "ver", "sa", "pri", "dun", "el", "qua", "bu"};
    for (std::size_t i = 0; i < kWords; ++i) {
      std::string w;
      for (std::size_t n = 2 + i % 3, x = i * 7 + 3; n > 0; --n, x /= 5) w += parts[(x + n) % 12];
      words_.push_back(w + std::to_string(i));
    }
    // Zipf: word r drawn with weight 1 / (r + 1).
    double total = 0;
    for (std::size_t r = 0; r < kWords; ++r) cumulative_.push_back(total += 1.0 / static_cast<double>(r + 1));
  }

  std::string word() {
    double x = static_cast<double>(random_.next() >> 11) / 9007199254740992.0 * cumulative_.back();
    std::size_t lo = 0, hi = cumulative_.size() - 1;
    while (lo < hi) {
      std::size_t mid = (lo + hi) / 2;
      if (cumulative_[mid] < x) lo = mid + 1;
      else hi = mid;
    }
    return words_[lo];
  }

  std::string text(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      if (i) out += i % 9 == 0 ? ". " : " ";
      out += random_.below(40) == 0 ? Upper(word()) : word();
    }
    return out;
  }

  TranscriptDocument document(int index) {
    TranscriptDocument d;
    d.id_str = "/rec/" + std::to_string(index) + ".mp3";
    d.title_str = text(1 + random_.below(6));
    d.content_str = text(random_.below(8) == 0 ? 0 : 20 + random_.below(400));
    d.sentiment_str = text(random_.below(3));
    d.summary_str = text(random_.below(40));
    d.action_items_str = text(random_.below(25));
    d.follow_up_str = text(random_.below(12));
    d.arguments_str = text(random_.below(20));
    d.related_topics_str = text(random_.below(8));
    d.main_points_str = text(random_.below(30));
    d.stories_str = text(random_.below(30));
    if (index % 7 == 0) d.content_str += " the quarterly budget review went well";
    if (index % 11 == 0) d.summary_str += " quarterly review of the budget";
    if (index % 13 == 0) d.title_str += " budget budget";
    return d;
  }

  std::vector<std::string> queries() {
    std::vector<std::string> q = {
        "budget", "quarterly budget", "the quarterly budget review", "review budget quarterly",
        "budget budget", "BUDGET Review", "quarterly, budget!", "quarterly " + std::string(41, 'x') + " budget",
        "the quarterly budget review went well", "went well the", "nothing-matches-this", "",
    };
    for (std::size_t r : {0u, 1u, 2u, 5u, 17u, 60u, 150u, 299u}) q.push_back(words_[r]);
    for (int i = 0; i < 20; ++i) q.push_back(word() + " " + word());
    for (int i = 0; i < 12; ++i) q.push_back(word() + " " + word() + " " + word());
    for (int i = 0; i < 8; ++i) q.push_back(text(4 + random_.below(6)));
    q.push_back(text(30));
    q.push_back(text(32));
    return q;
  }

 private:
  static std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s;
  }
  static constexpr std::size_t kWords = 300;
  Random random_;
  std::vector<std::string> words_;
  std::vector<double> cumulative_;
};

std::string table_path() { return std::string(OSTREL_SEARCH_TEST_DATA) + "/ranking_fixed.tsv"; }

using FixedRanking = testing_support::CompactionTest;

// Compaction rewrites the whole index, and an index split between its
// compacted and recent databases is read as one: the rankings must not
// move either way.
TEST_P(FixedRanking, EveryQueryRanksExactlyAsRecorded) {
  Corpus corpus;
  std::vector<TranscriptDocument> docs;
  for (int i = 0; i < 600; ++i) docs.push_back(corpus.document(i));
  // Three calls: the statistics span several commits, as they do in use.
  add({docs.begin(), docs.begin() + 250});
  add({docs.begin() + 250, docs.begin() + 500});
  add({docs.begin() + 500, docs.end()});
  // Replacements move the statistics too.
  std::vector<TranscriptDocument> replaced;
  for (int i = 0; i < 60; i += 3) {
    TranscriptDocument d = corpus.document(1000 + i);
    d.id_str = docs[i].id_str;
    replaced.push_back(d);
  }
  add(replaced);

  std::ostringstream actual;
  for (const auto& q : corpus.queries()) {
    actual << q << '\t';
    for (const auto& id : ids(q, 20)) actual << id << ' ';
    actual << '\n';
  }
  if (const char* out = std::getenv("OSTREL_WRITE_RANKING")) {
    std::ofstream(out) << actual.str();
    GTEST_SKIP() << "table written to " << out;
  }
  std::ifstream in(table_path());
  ASSERT_TRUE(in) << table_path();
  std::stringstream expected;
  expected << in.rdbuf();
  std::istringstream want(expected.str()), got(actual.str());
  std::string w, g;
  int line = 0;
  while (std::getline(want, w)) {
    ++line;
    ASSERT_TRUE(std::getline(got, g)) << "missing line " << line;
    EXPECT_EQ(g, w) << "line " << line;
  }
  EXPECT_FALSE(std::getline(got, g)) << "extra line: " << g;
}

// Split: the first two calls end compacted, the rest stays in the recent
// database, and the replacements remove documents from the compacted one.
INSTANTIATE_TEST_SUITE_P(Compaction, FixedRanking,
                         ::testing::Values(testing_support::kNeverCompact, testing_support::kAlwaysCompact,
                                           CompactionPolicy{250, 0.0, UINT64_MAX}),
                         [](const auto& info) {
                           return info.param.min_documents == 0 ? "always"
                                  : info.param.min_documents == 250 ? "split"
                                                                    : "never";
                         });

}  // namespace
}  // namespace ostrel::search
