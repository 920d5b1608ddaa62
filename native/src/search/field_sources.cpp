/*
 * Posting sources that let Xapian score with BM25 inside one field, plus helpers for stored field
 * lengths. Lengths are 4-byte big-endian values in a value slot that FieldLengths walks forwards,
 * and field_averages divides per-field totals kept in metadata by the document count. Each source
 * opens its postings in init, computes idf and sets its maximum weight; the matcher then drives
 * next or skip_to, get_docid and get_weight. clone builds a fresh source from the constructor
 * arguments, and init rebuilds the rest.
 */
#include "search/field_sources.hpp"

#include <algorithm>
#include <memory>

#include "search/bm25.hpp"

namespace ostrel::search {

std::string encode_length(std::uint32_t length) {
  std::string out(4, '\0');
  for (int i = 3; i >= 0; --i) {
    // Big-endian: 258 becomes the bytes 00 00 01 02.
    out[i] = static_cast<char>(length & 0xFF);
    length >>= 8;
  }
  return out;
}

std::uint32_t decode_length(const std::string& bytes) {
  std::uint32_t v = 0;
  // Takes a string of any length; an empty one gives 0.
  for (unsigned char c : bytes) v = (v << 8) | c;
  return v;
}

FieldAverages field_averages(const Xapian::Database& db) {
  FieldAverages averages;
  averages.fill(1.0);
  double docs = db.get_doccount();
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    if (kFields[k].indexing != Indexing::Text) continue;
    double total = 0;
    try {
      // stod throws on an empty or unparsable total, which is caught below. A total of 1200 over
      // 100 documents gives an average of 12.
      total = std::stod(db.get_metadata(length_total_key(kFields[k].name)));
    } catch (const std::exception&) {
      total = 0;  // no total yet: every length counts as average
    }
    // A field keeps 1.0 when the database is empty or has no total.
    if (docs > 0 && total > 0) averages[k] = total / docs;
  }
  return averages;
}

void FieldLengths::init(const Xapian::Database& db, const FieldSpec& field, double average) {
  it_ = db.valuestream_begin(field.length_slot);
  end_ = db.valuestream_end(field.length_slot);
  average_ = average;
}

std::uint32_t FieldLengths::at(Xapian::docid did) {
  if (it_ == end_) return 0;
  // The value iterator only moves forwards, so a document asked for after a later one reads as 0.
  if (it_.get_docid() < did) it_.skip_to(did);
  // A document without a stored length reads as 0.
  if (it_ == end_ || it_.get_docid() != did) return 0;
  return decode_length(*it_);
}

FieldTermSource::FieldTermSource(FieldSpec field, std::string term, double boost, double average_length)
    : field_(field), term_(std::move(term)), boost_(boost), average_length_(average_length) {}

void FieldTermSource::init(const Xapian::Database& db) {
  it_ = db.postlist_begin(term_);
  end_ = db.postlist_end(term_);
  started_ = false;
  doc_freq_ = db.get_termfreq(term_);
  idf_ = bm25_idf(doc_freq_, db.get_doccount());
  if (field_.indexing == Indexing::Text) lengths_.init(db, field_, average_length_);
  // The ceiling of every score this source returns, which the matcher uses to prune.
  set_maxweight(boost_ * bm25_upper_bound(idf_));
}

double FieldTermSource::get_weight() const {
  // Raw fields ignore wdf and length, so every match scores the same.
  if (field_.indexing == Indexing::Raw) return boost_ * bm25_score(idf_, 1, 1, 1);
  return boost_ * bm25_score(idf_, it_.get_wdf(), lengths_.at(*it_), lengths_.average());
}

void FieldTermSource::next(double) {
  // The first call does not advance, because init leaves it_ on the first posting.
  if (started_) {
    ++it_;
  } else {
    started_ = true;
  }
}

void FieldTermSource::skip_to(Xapian::docid did, double) {
  started_ = true;
  it_.skip_to(did);
}

Xapian::PostingSource* FieldTermSource::clone() const {
  return std::make_unique<FieldTermSource>(field_, term_, boost_, average_length_).release();
}

FieldTermsSource::FieldTermsSource(FieldSpec field, std::vector<WeightedTerm> terms, double average_length)
    : field_(field), terms_(std::move(terms)), average_length_(average_length) {}

void FieldTermsSource::init(const Xapian::Database& db) {
  cursors_.clear();
  min_freq_ = max_freq_ = sum_freq_ = 0;
  double max_weight = 0;
  for (const auto& t : terms_) {
    Xapian::doccount freq = db.get_termfreq(t.term);
    // Terms absent from this database get no cursor. If all are absent, the first next finds
    // current_ 0 and at_end turns true.
    if (freq == 0) continue;
    double idf = bm25_idf(freq, db.get_doccount());
    cursors_.push_back(Cursor{db.postlist_begin(t.term), db.postlist_end(t.term), idf, t.boost});
    // The minimum is the largest single frequency, because the union matches at least as many
    // documents as its most common term.
    min_freq_ = std::max(min_freq_, freq);
    max_freq_ = std::max(max_freq_, freq);
    // The sum is capped at the document count.
    sum_freq_ = std::min<std::uint64_t>(db.get_doccount(), std::uint64_t(sum_freq_) + freq);
    max_weight += bm25_upper_bound(idf) * t.boost;
  }
  if (field_.indexing == Indexing::Text) lengths_.init(db, field_, average_length_);
  current_ = 0;
  started_ = false;
  set_maxweight(max_weight);
}

// The current document is the smallest one any cursor stands on.
void FieldTermsSource::settle() {
  current_ = 0;
  for (const auto& c : cursors_) {
    // Docids start at 1, so 0 means no cursor has a document left.
    if (c.it != c.end && (current_ == 0 || *c.it < current_)) current_ = *c.it;
  }
}

void FieldTermsSource::next(double) {
  if (started_) {
    for (auto& c : cursors_) {
      // Only cursors on the current document advance; the others already stand past it.
      if (c.it != c.end && *c.it == current_) ++c.it;
    }
  }
  started_ = true;
  settle();
}

void FieldTermsSource::skip_to(Xapian::docid did, double) {
  started_ = true;
  for (auto& c : cursors_) {
    if (c.it != c.end && *c.it < did) c.it.skip_to(did);
  }
  settle();
}

double FieldTermsSource::get_weight() const {
  double length = field_.indexing == Indexing::Text ? lengths_.at(current_) : 1;
  double average = field_.indexing == Indexing::Text ? lengths_.average() : 1;
  double sum = 0;
  for (const auto& c : cursors_) {
    // Only cursors on the current document add to its score.
    if (c.it == c.end || *c.it != current_) continue;
    double freq = field_.indexing == Indexing::Text ? c.it.get_wdf() : 1;
    sum += c.boost * bm25_score(c.idf, freq, length, average);
  }
  return sum;
}

Xapian::PostingSource* FieldTermsSource::clone() const {
  return std::make_unique<FieldTermsSource>(field_, terms_, average_length_).release();
}

FieldPhraseSource::FieldPhraseSource(FieldSpec field, std::vector<std::string> terms,
                                     std::vector<std::uint32_t> offsets, std::uint32_t slop, double boost,
                                     double average_length)
    : field_(field),
      terms_(std::move(terms)),
      offsets_(std::move(offsets)),
      slop_(slop),
      boost_(boost),
      average_length_(average_length) {}

void FieldPhraseSource::init(const Xapian::Database& db) {
  // Kept for reading position lists in fill_batch.
  db_ = db;
  postings_.clear();
  idf_ = 0;
  // Starts at the document count and drops to the rarest term's frequency, since a phrase matches
  // no more documents than its rarest term.
  min_freq_ = db.get_doccount();
  for (const auto& term : terms_) {
    postings_.push_back(Posting{db.postlist_begin(term), db.postlist_end(term)});
    Xapian::doccount freq = db.get_termfreq(term);
    min_freq_ = std::min(min_freq_, freq);
    idf_ += bm25_idf(freq, db.get_doccount());
  }
  lengths_.init(db, field_, average_length_);
  batch_.clear();
  batch_at_ = 0;
  scan_from_ = 1;
  // With no terms, the source is finished at once.
  scanned_all_ = postings_.empty();
  started_ = false;
  done_ = postings_.empty();
  set_maxweight(boost_ * bm25_upper_bound(idf_));
}

Xapian::docid FieldPhraseSource::align(Xapian::docid candidate) {
  while (true) {
    bool aligned = true;
    for (auto& p : postings_) {
      // Each cursor skips to the candidate, and one that lands further raises the candidate and
      // restarts the pass. With cursors at 3 and 7, candidate 3 becomes 7, then every cursor is
      // checked again at 7.
      if (p.it != p.end && *p.it < candidate) p.it.skip_to(candidate);
      if (p.it == p.end) return 0;
      if (*p.it > candidate) {
        candidate = *p.it;
        aligned = false;
        break;
      }
    }
    if (aligned) return candidate;
  }
}

bool FieldPhraseSource::fill_batch() {
  constexpr std::size_t kBatch = 64;
  batch_.clear();
  batch_at_ = 0;
  while (batch_.empty() && !scanned_all_) {
    std::vector<Xapian::docid> candidates;
    while (candidates.size() < kBatch) {
      Xapian::docid did = align(scan_from_);
      if (did == 0) {
        scanned_all_ = true;
        break;
      }
      candidates.push_back(did);
      // Moving past each candidate keeps align from returning a document twice.
      scan_from_ = did + 1;
    }
    std::vector<std::vector<std::vector<std::uint32_t>>> positions(
        candidates.size(), std::vector<std::vector<std::uint32_t>>(terms_.size()));
    for (std::size_t t = 0; t < terms_.size(); ++t) {
      for (std::size_t c = 0; c < candidates.size(); ++c) {
        // Terms form the outer loop, so one term's positions are read for the whole batch in docid
        // order.
        positions[c][t].assign(db_.positionlist_begin(candidates[c], terms_[t]),
                               db_.positionlist_end(candidates[c], terms_[t]));
      }
    }
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      // Only candidates where the phrase occurs are kept. A batch without hits loops on to the
      // next 64 candidates.
      if (auto freq = phrase_frequency(positions[c], offsets_, slop_); freq > 0) batch_.push_back({candidates[c], freq});
    }
  }
  return !batch_.empty();
}

void FieldPhraseSource::next(double) {
  if (done_) return;
  // The first call loads a batch without advancing.
  if (started_) ++batch_at_;
  started_ = true;
  if (batch_at_ >= batch_.size() && !fill_batch()) done_ = true;
}

void FieldPhraseSource::skip_to(Xapian::docid did, double) {
  if (done_) return;
  if (!started_) {
    started_ = true;
    // Before the first batch, the scan starts at `did` instead of at 1.
    scan_from_ = std::max(scan_from_, did);
    if (!fill_batch()) done_ = true;
  }
  // Walks the current batch to the first hit at or after `did`; when the batch runs out, scanning
  // resumes from `did`.
  while (!done_ && batch_[batch_at_].did < did) {
    if (++batch_at_ < batch_.size()) continue;
    scan_from_ = std::max(scan_from_, did);
    if (!fill_batch()) done_ = true;
  }
}

double FieldPhraseSource::get_weight() const {
  const Hit& hit = batch_[batch_at_];
  // The phrase's frequency is scored against the sum of its terms' idfs.
  return boost_ * bm25_score(idf_, hit.frequency, lengths_.at(hit.did), lengths_.average());
}

Xapian::PostingSource* FieldPhraseSource::clone() const {
  return std::make_unique<FieldPhraseSource>(field_, terms_, offsets_, slop_, boost_, average_length_).release();
}

}  // namespace ostrel::search
