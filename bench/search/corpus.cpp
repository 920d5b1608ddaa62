/*
 * Generates a simpler seeded corpus from a Zipf-weighted vocabulary, along with query mixes drawn
 * from it. `transcript` keeps content samples, titles and bigrams as it runs, and `palette_query`
 * and `varied_query` fall back to plain words while those are still empty.
 */
#include "corpus.hpp"

#include <algorithm>

namespace ostrel::bench {
namespace {

std::vector<double> zipf_weights(int vocabulary) {
  std::vector<double> w(vocabulary);
  // Weight 1/(r+1): rank 0 is drawn twice as often as rank 1 and ten times as often as rank 9.
  for (int r = 0; r < vocabulary; ++r) w[r] = 1.0 / (r + 1);
  return w;
}

}  // namespace

Corpus::Corpus(std::uint64_t seed, int vocabulary) : rng_(seed) {
  static const char* syllables[] = {"ka", "lo", "mi", "ne", "tor", "ver", "sa", "pri", "dun", "el",
                                    "qua", "rt", "bu", "dg", "et", "ro", "an", "is", "mon", "fe"};
  std::uniform_int_distribution<int> syl(0, 19), len(2, 4);
  while (static_cast<int>(vocabulary_.size()) < vocabulary) {
    std::string w;
    for (int i = len(rng_); i > 0; --i) w += syllables[syl(rng_)];
    // The suffix is the word's position mod 97, so the 100th word (position 99) ends in "2";
    // nothing checks for duplicates.
    w += std::to_string(vocabulary_.size() % 97);
    vocabulary_.push_back(w);
  }
  auto weights = zipf_weights(vocabulary);
  zipf_ = std::discrete_distribution<int>(weights.begin(), weights.end());
}

std::string Corpus::word() { return vocabulary_[zipf_(rng_)]; }

std::string Corpus::rare_word() {
  // Draws uniformly from rank 1000 onward, skipping the most frequent ranks; a vocabulary of 5000
  // gives ranks 1000 to 4999, and one of at most 1000 words gives only its last word.
  std::uniform_int_distribution<int> rank(std::min<int>(1000, static_cast<int>(vocabulary_.size()) - 1),
                                          static_cast<int>(vocabulary_.size()) - 1);
  return vocabulary_[rank(rng_)];
}

std::string Corpus::words(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    // ". " goes before words 12, 24 and so on; nothing is capitalised.
    if (i) out += (i % 12 == 0) ? ". " : " ";
    out += word();
  }
  return out;
}

search::TranscriptDocument Corpus::transcript(int index) {
  search::TranscriptDocument d;
  d.id_str = "/home/user/.cache/com.palewick.ostrel/recordings/new-" + std::to_string(1700000000000LL + index) + ".mp3";
  d.title_str = words(5);
  d.content_str = words(560);  // about 5 KB
  d.sentiment_str = words(3);
  d.summary_str = words(60);
  d.action_items_str = words(40);
  d.follow_up_str = words(30);
  d.arguments_str = words(40);
  d.related_topics_str = words(12);
  d.main_points_str = words(60);
  d.stories_str = words(40);
  if (index % 50 == 0) {
    auto space = d.content_str.find(' ', 200);
    auto next = d.content_str.find(' ', space + 1);
    auto end = d.content_str.find(' ', next + 1);
    // The two words after the first space at or beyond offset 200, kept for every 50th transcript;
    // if no third space exists, nothing is kept.
    if (end != std::string::npos) recent_bigrams_.push_back(d.content_str.substr(space + 1, end - space - 1));
  }
  if (index % 20 == 7) {
    content_samples_.push_back(d.content_str.substr(0, 600));
    titles_.push_back(d.title_str);
  }
  return d;
}

search::TranscriptDocument Corpus::long_transcript(int index, int count) {
  // Only title, content, summary and main points are filled.
  search::TranscriptDocument d;
  d.id_str = "/home/user/recordings/long-" + std::to_string(index) + ".mp3";
  d.title_str = words(6);
  d.content_str = words(count);
  d.summary_str = words(120);
  d.main_points_str = words(80);
  return d;
}

std::string Corpus::palette_query() {
  std::uniform_int_distribution<int> kind(0, 9);
  int k = kind(rng_);
  if (k < 4) return word();
  // With no bigrams yet, the 4-5 draw falls through to the two-word case, giving it 40 % instead
  // of 20 %.
  if (k < 6 && !recent_bigrams_.empty()) {
    std::uniform_int_distribution<std::size_t> pick(0, recent_bigrams_.size() - 1);
    return recent_bigrams_[pick(rng_)];
  }
  if (k < 8) return word() + " " + word();
  return word() + " " + word() + " " + word();
}

// `count` consecutive words of `text`, from a random word boundary.
std::string Corpus::run_from(const std::string& text, int count) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') starts.push_back(i + 1);
  }
  // With `count` or fewer words in the text, the whole text is returned.
  if (starts.size() <= static_cast<std::size_t>(count)) return text;
  std::uniform_int_distribution<std::size_t> pick(0, starts.size() - 1 - count);
  const std::size_t i = pick(rng_);
  const std::size_t from = starts[i], to = starts[i + count];
  return text.substr(from, to - from - 1);
}

std::string Corpus::varied_query() {
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> length(4, 8), phrase(2, 4);
  switch (kind(rng_)) {
    case 0:
    case 1: return rare_word();
    case 2:
    case 3:
      if (!content_samples_.empty()) {
        std::uniform_int_distribution<std::size_t> pick(0, content_samples_.size() - 1);
        return run_from(content_samples_[pick(rng_)], phrase(rng_));
      }
      return rare_word();
    case 4:
      if (!titles_.empty()) {
        std::uniform_int_distribution<std::size_t> pick(0, titles_.size() - 1);
        return run_from(titles_[pick(rng_)], 2);
      }
      return rare_word();
    case 5:
    case 6: return word() + " " + rare_word();
    default: {
      std::string q;
      // The countdown alternates, odd steps rare and even steps common: a length of 5 gives rare,
      // word, rare, word, rare.
      for (int i = length(rng_); i > 0; --i) q += (q.empty() ? "" : " ") + (i % 2 ? rare_word() : word());
      return q;
    }
  }
}

}  // namespace ostrel::bench
