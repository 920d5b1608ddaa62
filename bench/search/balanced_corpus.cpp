/*
 * Generates a seeded synthetic meeting corpus and the queries that probe it, all from the one
 * `rng_`, so the same seed gives the same output only if the order of calls stays the same. The
 * constructor draws three disjoint vocabularies through a shared `taken` set. `meeting` builds
 * documents and, as it goes, records which meetings hold each rare word and keeps content samples.
 * `query` reads those records, so phrase and rare queries depend on meetings having been generated
 * first.
 */
#include "balanced_corpus.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace ostrel::bench {
namespace {

// Rank r gets weight 1/(r+offset)^exponent; with offset 20 and exponent 0.9, rank 0 weighs about
// 1.87 times rank 20, while with offset 1 and exponent 1 rank 0 weighs twice rank 1.
std::discrete_distribution<int> zipf(std::size_t size, double offset, double exponent) {
  std::vector<double> w(size);
  for (std::size_t r = 0; r < size; ++r) w[r] = 1.0 / std::pow(static_cast<double>(r) + offset, exponent);
  return std::discrete_distribution<int>(w.begin(), w.end());
}

// `count` distinct words of `min`-`max` syllables.
std::vector<std::string> make_words(std::mt19937_64& rng, const std::vector<std::string>& syllables, int count,
                                    int min, int max, std::set<std::string>& taken) {
  std::uniform_int_distribution<std::size_t> syl(0, syllables.size() - 1);
  std::uniform_int_distribution<int> len(min, max);
  std::vector<std::string> out;
  // Keeps drawing until `count` new words exist; a word already in `taken` is skipped, which keeps
  // everyday, topic and rare vocabularies apart.
  while (static_cast<int>(out.size()) < count) {
    std::string w;
    for (int i = len(rng); i > 0; --i) w += syllables[syl(rng)];
    if (taken.insert(w).second) out.push_back(w);
  }
  return out;
}

}  // namespace

const char* class_name(QueryClass c) {
  switch (c) {
    case QueryClass::Common: return "common";
    case QueryClass::Phrase: return "phrase";
    case QueryClass::Multi: return "multi";
    case QueryClass::Rare: return "rare";
  }
  // Reached only for a value outside the four enumerators.
  return "?";
}

BalancedCorpus::BalancedCorpus(std::uint64_t seed) : rng_(seed) {
  const std::vector<std::string> short_syllables = {"bra", "ten", "ol", "ish", "mar", "gov", "ul", "cen",
                                                    "pha", "rid", "os", "tel", "nu", "vak", "sim", "dor",
                                                    "ew", "pla", "gin", "hal", "zo", "ret", "ux", "fin"};
  const std::vector<std::string> long_syllables = {"vendra", "mox", "ilate", "quor", "thandel", "zyph",
                                                   "orium", "kest", "relvan", "obrit", "ancy", "plenth",
                                                   "ystrom", "gal", "ivere", "toph", "uminate", "cras"};
  std::set<std::string> taken;
  everyday_ = make_words(rng_, short_syllables, 6000, 1, 3, taken);
  everyday_zipf_ = zipf(everyday_.size(), 1.0, 1.0);
  // 7500 words cut into 300 topics of 25 consecutive words each.
  auto topic_words = make_words(rng_, short_syllables, 300 * 25, 3, 4, taken);
  for (int t = 0; t < 300; ++t) {
    topics_.emplace_back(topic_words.begin() + t * 25, topic_words.begin() + (t + 1) * 25);
  }
  active_topics_ = {0, 1, 2};
  rare_ = make_words(rng_, long_syllables, 40000, 3, 5, taken);
  // Capitalised after `taken` has recorded the lowercase form.
  for (auto& w : rare_) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
  rare_zipf_ = zipf(rare_.size(), 20.0, 0.9);
}

std::string BalancedCorpus::everyday_word() { return everyday_[everyday_zipf_(rng_)]; }

std::string BalancedCorpus::topic_word() {
  std::uniform_int_distribution<std::size_t> which(0, active_topics_.size() - 1), word(0, 24);
  return topics_[active_topics_[which(rng_)]][word(rng_)];
}

std::string BalancedCorpus::rare_word_in_text(int meeting) {
  const int r = rare_zipf_(rng_);
  auto& meetings = rare_meetings_[r];
  // Calls for one meeting come in a row, so checking only the last entry keeps the list unique; it
  // stays ascending while meetings are built in index order.
  if (meetings.empty() || meetings.back() != meeting) meetings.push_back(meeting);
  static const char* wrappers[][2] = {{"", ""}, {"(", ")"}, {"", "'s"}, {"\"", "\","}, {"", "-based"}, {"", ";"}};
  std::uniform_int_distribution<int> wrap(0, 5);
  const auto& w = wrappers[wrap(rng_)];
  // One of six wrappings is picked uniformly, so the bare word appears only about a sixth of the
  // time.
  return w[0] + rare_[r] + w[1];
}

// Words in sentences: a capital after each full stop, a topic word now and
// then, and the rare tail at 1 %.
std::string BalancedCorpus::sentence_words(int count, int meeting) {
  std::uniform_real_distribution<double> u(0, 1);
  std::uniform_int_distribution<int> sentence(8, 16);
  std::string out;
  int until_stop = sentence(rng_);
  bool capital = true;
  for (int i = 0; i < count; ++i) {
    const double p = u(rng_);
    // Shares per word: 1 % rare, 25 % topic (0.01 to 0.26), 74 % everyday.
    std::string w = p < 0.01 ? rare_word_in_text(meeting) : p < 0.26 ? topic_word() : everyday_word();
    if (capital && !w.empty()) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
    capital = false;
    if (!out.empty()) out += ' ';
    out += w;
    // The full stop follows the 8th to 16th word and sets up a capital for the next one.
    if (--until_stop == 0) {
      out += '.';
      capital = true;
      until_stop = sentence(rng_);
    }
  }
  return out;
}

void BalancedCorpus::drift_topics() {
  std::uniform_int_distribution<std::size_t> slot(0, active_topics_.size() - 1);
  std::uniform_int_distribution<int> topic(0, static_cast<int>(topics_.size()) - 1);
  // The new topic may already sit in another slot.
  active_topics_[slot(rng_)] = topic(rng_);
}

search::TranscriptDocument BalancedCorpus::meeting(int index) {
  // Index 0 also drifts, so the first meeting already has one slot redrawn.
  if (index % 20 == 0) drift_topics();
  std::uniform_int_distribution<int> content(500, 900);
  search::TranscriptDocument d;
  d.id_str = "/home/someone/.local/share/recordings/meeting-" + std::to_string(index) + ".wav";
  d.title_str = sentence_words(6, index);
  d.content_str = sentence_words(content(rng_), index);
  d.sentiment_str = sentence_words(4, index);
  d.summary_str = sentence_words(70, index);
  d.action_items_str = sentence_words(35, index);
  d.follow_up_str = sentence_words(25, index);
  d.arguments_str = sentence_words(45, index);
  d.related_topics_str = sentence_words(10, index);
  d.main_points_str = sentence_words(55, index);
  d.stories_str = sentence_words(40, index);
  // Meetings 3, 13, 23 and so on give up their first 800 characters for phrase queries.
  if (index % 10 == 3) content_samples_.push_back(d.content_str.substr(0, 800));
  return d;
}

std::string BalancedCorpus::query(QueryClass c) {
  switch (c) {
    case QueryClass::Common: {
      std::uniform_int_distribution<int> top(0, 59);
      return everyday_[top(rng_)];
    }
    case QueryClass::Phrase: {
      std::uniform_int_distribution<std::size_t> pick(0, content_samples_.size() - 1);
      std::uniform_int_distribution<int> length(2, 3);
      const std::string& text = content_samples_[pick(rng_)];
      std::vector<std::size_t> starts{0};
      // `starts` holds each word's offset; for "Ab cd ef gh" it is {0, 3, 6, 9}.
      for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == ' ') starts.push_back(i + 1);
      }
      const int n = length(rng_);
      std::uniform_int_distribution<std::size_t> from(0, starts.size() - 2 - n);
      const std::size_t i = from(rng_);
      // The length stops one short of the next start to drop the space: with n=2 and i=0 above,
      // substr(0, 5) gives "Ab cd". The upper bound of `from` keeps the sample's last words, which
      // the 800-character cut may split, out of any phrase.
      return text.substr(starts[i], starts[i + n] - starts[i] - 1);
    }
    case QueryClass::Multi: {
      std::uniform_int_distribution<int> length(4, 6);
      std::uniform_real_distribution<double> u(0, 1);
      std::string q;
      for (int i = length(rng_); i > 0; --i) q += (q.empty() ? "" : " ") + (u(rng_) < 0.5 ? topic_word() : everyday_word());
      return q;
    }
    case QueryClass::Rare: {
      std::vector<int> found_in_few;
      // Ranks come out ascending from the map, so the candidate order is fixed for a given
      // history.
      for (const auto& [word, meetings] : rare_meetings_) {
        if (meetings.size() >= 2 && meetings.size() <= 20) found_in_few.push_back(word);
      }
      if (found_in_few.empty()) return rare_[0];
      std::uniform_int_distribution<std::size_t> pick(0, found_in_few.size() - 1);
      return rare_[found_in_few[pick(rng_)]];
    }
  }
  return {};
}

}  // namespace ostrel::bench
