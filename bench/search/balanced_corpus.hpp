#pragma once
// A held-out corpus for the balanced query mix, generated apart from the
// one in corpus.hpp (other seed, other syllables, other shape):
//  - a Zipf-drawn everyday vocabulary;
//  - topics that come in bursts: a few are "active" at a time and drift, so
//    runs of meetings share their words;
//  - a 1 % tail of rare long words with capitals and punctuation around
//    them ("(Vendramoxilate)", "Quorthandel's,"), most of which end up in
//    only a handful of meetings.
// Its four query classes: common words, 2-3-word phrases taken from a
// meeting, 4-6-word OR-like queries, and single rare words found in 2-20
// meetings.
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "search/transcript_document.hpp"

namespace ostrel::bench {

enum class QueryClass { Common, Phrase, Multi, Rare };
inline constexpr QueryClass kQueryClasses[] = {QueryClass::Common, QueryClass::Phrase, QueryClass::Multi,
                                               QueryClass::Rare};
const char* class_name(QueryClass c);

class BalancedCorpus {
 public:
  explicit BalancedCorpus(std::uint64_t seed);
  search::TranscriptDocument meeting(int index);
  // A query of the class; a rare one only once enough meetings exist.
  std::string query(QueryClass c);

 private:
  std::string everyday_word();
  std::string topic_word();
  std::string rare_word_in_text(int meeting);
  std::string sentence_words(int count, int meeting);
  void drift_topics();

  std::mt19937_64 rng_;
  std::vector<std::string> everyday_;
  std::discrete_distribution<int> everyday_zipf_;
  std::vector<std::vector<std::string>> topics_;
  std::vector<int> active_topics_;
  std::vector<std::string> rare_;
  std::discrete_distribution<int> rare_zipf_;
  std::map<int, std::vector<int>> rare_meetings_;  // rare word -> meetings holding it (ascending, unique)
  std::vector<std::string> content_samples_;
};

}  // namespace ostrel::bench
