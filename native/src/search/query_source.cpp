#include "search/query_source.hpp"

#include <algorithm>
#include <memory>

#include "search/bm25.hpp"
#include "search/forward_index.hpp"

namespace ostrel::search {

TranscriptQuerySource::TranscriptQuerySource(std::vector<TermEntry> terms, std::vector<PhraseEntry> phrases,
                                             FieldAverages averages)
    : terms_(std::move(terms)), phrases_(std::move(phrases)), averages_(averages) {}

void TranscriptQuerySource::init(const Xapian::Database& db) {
  const Xapian::doccount docs = db.get_doccount();
  cursors_.clear();
  phrase_cursors_.clear();
  heap_ = {};
  freq_min_ = freq_max_ = 0;
  double max_weight = 0;
  std::uint64_t freq_sum = 0;
  for (const auto& t : terms_) {
    Xapian::doccount freq = db.get_termfreq(t.term);
    if (freq == 0) continue;
    double idf = bm25_idf(freq, docs);
    cursors_.push_back(TermCursor{t.field, db.postlist_begin(t.term), db.postlist_end(t.term), idf, t.boost});
    heap_.emplace(*cursors_.back().it, cursors_.size() - 1);
    max_weight += t.boost * bm25_upper_bound(idf);
    freq_min_ = std::max(freq_min_, freq);
    freq_sum += freq;
  }
  freq_max_ = static_cast<Xapian::doccount>(std::min<std::uint64_t>(docs, freq_sum));
  for (std::size_t p = 0; p < phrases_.size(); ++p) {
    PhraseCursor cursor{p, {}, {}, 0};
    bool possible = true;
    for (const auto& token : phrases_[p].tokens) {
      std::string term = field_term(kFields[phrases_[p].field], token);
      Xapian::doccount freq = db.get_termfreq(term);
      if (freq == 0) possible = false;
      cursor.its.push_back(db.postlist_begin(term));
      cursor.ends.push_back(db.postlist_end(term));
      cursor.idf += bm25_idf(freq, docs);
    }
    if (!possible) continue;
    max_weight += phrases_[p].boost * bm25_upper_bound(cursor.idf);
    phrase_cursors_.push_back(std::move(cursor));
  }
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    if (kFields[k].indexing != Indexing::Text) continue;
    lengths_[k].init(db, kFields[k]);
    forward_[k] = db.valuestream_begin(kFields[k].forward_slot);
    forward_end_[k] = db.valuestream_end(kFields[k].forward_slot);
    forward_cached_for_[k] = 0;
  }
  current_ = 0;
  weight_ = 0;
  done_ = heap_.empty();
  set_maxweight(max_weight);
}

std::uint32_t TranscriptQuerySource::field_length(std::size_t field, Xapian::docid did) {
  return kFields[field].indexing == Indexing::Text ? lengths_[field].at(did) : 1;
}

double TranscriptQuerySource::term_score(std::size_t c, Xapian::docid did) {
  const TermCursor& cursor = cursors_[c];
  if (kFields[cursor.field].indexing == Indexing::Raw) return cursor.boost * bm25_score(cursor.idf, 1, 1, 1);
  return cursor.boost *
         bm25_score(cursor.idf, cursor.it.get_wdf(), field_length(cursor.field, did), averages_[cursor.field]);
}

const std::string* TranscriptQuerySource::forward_value(std::size_t field, Xapian::docid did) {
  if (forward_cached_for_[field] == did) return &forward_cache_[field];
  auto& it = forward_[field];
  if (it == forward_end_[field]) return nullptr;
  if (it.get_docid() < did) it.skip_to(did);
  if (it == forward_end_[field] || it.get_docid() != did) return nullptr;
  forward_cache_[field] = *it;
  forward_cached_for_[field] = did;
  return &forward_cache_[field];
}

void TranscriptQuerySource::advance(Xapian::docid from, double min_wt) {
  std::vector<std::size_t> at_doc;
  std::vector<std::pair<std::size_t, double>> phrase_bounds;  // (phrase cursor, most it can add)
  while (!heap_.empty()) {
    const Xapian::docid did = heap_.top().first;
    if (did < from) {
      std::size_t c = heap_.top().second;
      heap_.pop();
      cursors_[c].it.skip_to(from);
      if (cursors_[c].it != cursors_[c].end) heap_.emplace(*cursors_[c].it, c);
      continue;
    }
    at_doc.clear();
    double score = 0;
    while (!heap_.empty() && heap_.top().first == did) {
      at_doc.push_back(heap_.top().second);
      heap_.pop();
    }
    for (std::size_t c : at_doc) score += term_score(c, did);
    for (std::size_t c : at_doc) {
      ++cursors_[c].it;
      if (cursors_[c].it != cursors_[c].end) heap_.emplace(*cursors_[c].it, c);
    }

    // A phrase can occur no more often than its rarest term.
    phrase_bounds.clear();
    double bound = 0;
    for (std::size_t p = 0; p < phrase_cursors_.size(); ++p) {
      PhraseCursor& cursor = phrase_cursors_[p];
      Xapian::termcount least = 0;
      bool present = true;
      for (std::size_t i = 0; i < cursor.its.size() && present; ++i) {
        auto& it = cursor.its[i];
        if (it != cursor.ends[i] && *it < did) it.skip_to(did);
        present = it != cursor.ends[i] && *it == did;
        if (present) least = i == 0 ? it.get_wdf() : std::min(least, it.get_wdf());
      }
      if (!present) continue;
      const PhraseEntry& entry = phrases_[cursor.entry];
      double most = entry.boost * bm25_score(cursor.idf, least, field_length(entry.field, did), averages_[entry.field]);
      phrase_bounds.emplace_back(p, most);
      bound += most;
    }
    if (score + bound < min_wt) continue;  // cannot enter the results

    // Largest bounds first: each exact phrase score tightens what is left,
    // and the document is dropped as soon as it can no longer get in.
    std::sort(phrase_bounds.begin(), phrase_bounds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    bool hopeless = false;
    for (const auto& [p, most] : phrase_bounds) {
      const PhraseCursor& cursor = phrase_cursors_[p];
      const PhraseEntry& entry = phrases_[cursor.entry];
      bound -= most;
      const std::string* encoded = forward_value(entry.field, did);
      std::uint32_t freq =
          encoded ? phrase_frequency(forward_positions(*encoded, entry.tokens), entry.offsets, entry.slop) : 0;
      if (freq > 0) {
        score += entry.boost * bm25_score(cursor.idf, freq, field_length(entry.field, did), averages_[entry.field]);
      }
      if (score + bound < min_wt) {
        hopeless = true;
        break;
      }
    }
    if (hopeless) continue;
    current_ = did;
    weight_ = score;
    return;
  }
  done_ = true;
}

void TranscriptQuerySource::next(double min_wt) {
  if (!done_) advance(current_ + 1, min_wt);
}

void TranscriptQuerySource::skip_to(Xapian::docid did, double min_wt) {
  if (!done_ && did > current_) advance(did, min_wt);
}

Xapian::PostingSource* TranscriptQuerySource::clone() const {
  return std::make_unique<TranscriptQuerySource>(terms_, phrases_, averages_).release();
}

}  // namespace ostrel::search
