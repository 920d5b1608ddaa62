#pragma once
// A generated corpus of transcripts and palette-style queries: words drawn
// from a Zipf-shaped vocabulary, so a few words are everywhere and most are rare.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "search/transcript_document.hpp"

namespace ostrel::bench {

class Corpus {
 public:
  explicit Corpus(std::uint64_t seed);
  // About 5 KB of transcript text and ten short minutes fields.
  search::TranscriptDocument transcript(int index);
  // One to three words; some two-word queries are taken in order from a
  // transcript so phrases hit.
  std::string query();

 private:
  std::string words(int count);
  std::string word();

  std::mt19937_64 rng_;
  std::vector<std::string> vocabulary_;
  std::discrete_distribution<int> zipf_;
  std::vector<std::string> recent_bigrams_;
};

}  // namespace ostrel::bench
