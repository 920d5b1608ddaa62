#include "search/field_sources.hpp"

#include <algorithm>
#include <memory>

#include "search/bm25.hpp"

namespace ostrel::search {

std::string encode_length(std::uint32_t length) {
  std::string out(4, '\0');
  for (int i = 3; i >= 0; --i) {
    out[i] = static_cast<char>(length & 0xFF);
    length >>= 8;
  }
  return out;
}

std::uint32_t decode_length(const std::string& bytes) {
  std::uint32_t v = 0;
  for (unsigned char c : bytes) v = (v << 8) | c;
  return v;
}

void FieldLengths::init(const Xapian::Database& db, const FieldSpec& field) {
  it_ = db.valuestream_begin(field.length_slot);
  end_ = db.valuestream_end(field.length_slot);
  double docs = db.get_doccount();
  double total = 0;
  try {
    total = std::stod(db.get_metadata(length_total_key(field.name)));
  } catch (const std::exception&) {
    total = 0;
  }
  average_ = docs > 0 && total > 0 ? total / docs : 1.0;
}

std::uint32_t FieldLengths::at(Xapian::docid did) {
  if (it_ == end_) return 0;
  if (it_.get_docid() < did) it_.skip_to(did);
  if (it_ == end_ || it_.get_docid() != did) return 0;
  return decode_length(*it_);
}

FieldTermSource::FieldTermSource(FieldSpec field, std::string term) : field_(field), term_(std::move(term)) {}

void FieldTermSource::init(const Xapian::Database& db) {
  it_ = db.postlist_begin(term_);
  end_ = db.postlist_end(term_);
  started_ = false;
  doc_freq_ = db.get_termfreq(term_);
  idf_ = bm25_idf(doc_freq_, db.get_doccount());
  if (field_.indexing == Indexing::Text) lengths_.init(db, field_);
  set_maxweight(bm25_upper_bound(idf_));
}

double FieldTermSource::get_weight() const {
  if (field_.indexing == Indexing::Raw) return bm25_score(idf_, 1, 1, 1);
  return bm25_score(idf_, it_.get_wdf(), lengths_.at(*it_), lengths_.average());
}

void FieldTermSource::next(double) {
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
  return std::make_unique<FieldTermSource>(field_, term_).release();
}

FieldTermsSource::FieldTermsSource(FieldSpec field, std::vector<WeightedTerm> terms)
    : field_(field), terms_(std::move(terms)) {}

void FieldTermsSource::init(const Xapian::Database& db) {
  cursors_.clear();
  min_freq_ = max_freq_ = sum_freq_ = 0;
  double max_weight = 0;
  for (const auto& t : terms_) {
    Xapian::doccount freq = db.get_termfreq(t.term);
    if (freq == 0) continue;
    double idf = bm25_idf(freq, db.get_doccount());
    cursors_.push_back(Cursor{db.postlist_begin(t.term), db.postlist_end(t.term), idf, t.boost});
    min_freq_ = std::max(min_freq_, freq);
    max_freq_ = std::max(max_freq_, freq);
    sum_freq_ = std::min<std::uint64_t>(db.get_doccount(), std::uint64_t(sum_freq_) + freq);
    max_weight += bm25_upper_bound(idf) * t.boost;
  }
  if (field_.indexing == Indexing::Text) lengths_.init(db, field_);
  current_ = 0;
  started_ = false;
  set_maxweight(max_weight);
}

// The current document is the smallest one any cursor stands on.
void FieldTermsSource::settle() {
  current_ = 0;
  for (const auto& c : cursors_) {
    if (c.it != c.end && (current_ == 0 || *c.it < current_)) current_ = *c.it;
  }
}

void FieldTermsSource::next(double) {
  if (started_) {
    for (auto& c : cursors_) {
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
    if (c.it == c.end || *c.it != current_) continue;
    double freq = field_.indexing == Indexing::Text ? c.it.get_wdf() : 1;
    sum += c.boost * bm25_score(c.idf, freq, length, average);
  }
  return sum;
}

Xapian::PostingSource* FieldTermsSource::clone() const {
  return std::make_unique<FieldTermsSource>(field_, terms_).release();
}

FieldPhraseSource::FieldPhraseSource(FieldSpec field, std::vector<std::string> terms,
                                     std::vector<std::uint32_t> offsets, std::uint32_t slop)
    : field_(field), terms_(std::move(terms)), offsets_(std::move(offsets)), slop_(slop) {}

void FieldPhraseSource::init(const Xapian::Database& db) {
  postings_.clear();
  idf_ = 0;
  min_freq_ = db.get_doccount();
  for (const auto& term : terms_) {
    postings_.push_back(Posting{db.postlist_begin(term), db.postlist_end(term)});
    Xapian::doccount freq = db.get_termfreq(term);
    min_freq_ = std::min(min_freq_, freq);
    idf_ += bm25_idf(freq, db.get_doccount());
  }
  lengths_.init(db, field_);
  current_ = 0;
  frequency_ = 0;
  done_ = postings_.empty();
  set_maxweight(bm25_upper_bound(idf_));
}

void FieldPhraseSource::advance_from(Xapian::docid candidate) {
  std::vector<std::vector<std::uint32_t>> positions(postings_.size());
  while (true) {
    bool aligned = true;
    for (auto& p : postings_) {
      if (p.it != p.end && *p.it < candidate) p.it.skip_to(candidate);
      if (p.it == p.end) {
        done_ = true;
        return;
      }
      if (*p.it > candidate) {
        candidate = *p.it;
        aligned = false;
        break;
      }
    }
    if (!aligned) continue;
    for (std::size_t i = 0; i < postings_.size(); ++i) {
      positions[i].assign(postings_[i].it.positionlist_begin(), postings_[i].it.positionlist_end());
    }
    frequency_ = phrase_frequency(positions, offsets_, slop_);
    if (frequency_ > 0) {
      current_ = candidate;
      return;
    }
    ++candidate;
  }
}

void FieldPhraseSource::next(double) {
  if (done_) return;
  advance_from(current_ + 1);
}

void FieldPhraseSource::skip_to(Xapian::docid did, double) {
  if (done_ || did <= current_) return;
  advance_from(did);
}

double FieldPhraseSource::get_weight() const {
  return bm25_score(idf_, frequency_, lengths_.at(current_), lengths_.average());
}

Xapian::PostingSource* FieldPhraseSource::clone() const {
  return std::make_unique<FieldPhraseSource>(field_, terms_, offsets_, slop_).release();
}

}  // namespace ostrel::search
