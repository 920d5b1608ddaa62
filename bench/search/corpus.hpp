#pragma once
// A generated corpus of transcripts and two query mixes: words drawn from a
// Zipf-shaped vocabulary, so a few words are everywhere and most are rare.
//  - palette: one to three Zipf-drawn words, some two-word runs taken from
//    transcripts (common words dominate: the full-text peer's worst case);
//  - varied: rare single words, phrases of two to four words taken from a
//    transcript or a title, common words paired with rare ones, and longer
//    multi-word queries.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "search/transcript_document.hpp"

namespace ostrel::bench {

class Corpus {
 public:
  // `vocabulary` words, Zipf-drawn; speech uses a small one, minutes a larger.
  explicit Corpus(std::uint64_t seed, int vocabulary = 20000);
  // About 5 KB of transcript text and ten short minutes fields; remembers a
  // few runs of words for the query mixes.
  search::TranscriptDocument transcript(int index);
  // A transcript of about `words` words of content (the long-query corpus).
  search::TranscriptDocument long_transcript(int index, int words);
  std::string palette_query();
  std::string varied_query();
  // `count` Zipf-drawn words.
  std::string words(int count);
  // `count` consecutive words of `text`, from a random word boundary: a
  // paragraph pasted from a transcript.
  std::string run_from(const std::string& text, int count);

 private:
  std::string word();
  std::string rare_word();

  std::mt19937_64 rng_;
  std::vector<std::string> vocabulary_;
  std::discrete_distribution<int> zipf_;
  std::vector<std::string> recent_bigrams_;
  std::vector<std::string> content_samples_;
  std::vector<std::string> titles_;
};

}  // namespace ostrel::bench
