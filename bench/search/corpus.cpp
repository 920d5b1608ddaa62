#include "corpus.hpp"

namespace ostrel::bench {
namespace {

constexpr int kVocabulary = 20000;

std::vector<double> zipf_weights() {
  std::vector<double> w(kVocabulary);
  for (int r = 0; r < kVocabulary; ++r) w[r] = 1.0 / (r + 1);
  return w;
}

}  // namespace

Corpus::Corpus(std::uint64_t seed) : rng_(seed) {
  static const char* syllables[] = {"ka", "lo", "mi", "ne", "tor", "ver", "sa", "pri", "dun", "el",
                                    "qua", "rt", "bu", "dg", "et", "ro", "an", "is", "mon", "fe"};
  std::uniform_int_distribution<int> syl(0, 19), len(2, 4);
  while (static_cast<int>(vocabulary_.size()) < kVocabulary) {
    std::string w;
    for (int i = len(rng_); i > 0; --i) w += syllables[syl(rng_)];
    w += std::to_string(vocabulary_.size() % 97);
    vocabulary_.push_back(w);
  }
  auto weights = zipf_weights();
  zipf_ = std::discrete_distribution<int>(weights.begin(), weights.end());
}

std::string Corpus::word() { return vocabulary_[zipf_(rng_)]; }

std::string Corpus::words(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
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
    if (end != std::string::npos) recent_bigrams_.push_back(d.content_str.substr(space + 1, end - space - 1));
  }
  return d;
}

std::string Corpus::query() {
  std::uniform_int_distribution<int> kind(0, 9);
  int k = kind(rng_);
  if (k < 4) return word();
  if (k < 6 && !recent_bigrams_.empty()) {
    std::uniform_int_distribution<std::size_t> pick(0, recent_bigrams_.size() - 1);
    return recent_bigrams_[pick(rng_)];
  }
  if (k < 8) return word() + " " + word();
  return word() + " " + word() + " " + word();
}

}  // namespace ostrel::bench
