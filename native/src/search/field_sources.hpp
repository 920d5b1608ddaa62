#pragma once
// Posting sources that score a term or a phrase with BM25 inside one field,
// so Xapian's matcher sums per-field scores across clauses (its own BM25
// would use the whole document's length). Each source applies its clause's
// boost itself: the matcher's minimum-weight hints are in boosted units.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <xapian.h>

#include "search/schema.hpp"

namespace ostrel::search {

std::string encode_length(std::uint32_t length);
std::uint32_t decode_length(const std::string& bytes);

// The average length of each field (by schema index), read once per search.
using FieldAverages = std::array<double, 11>;
FieldAverages field_averages(const Xapian::Database& db);

// A text field's token counts per document and their average.
class FieldLengths {
 public:
  FieldLengths() = default;
  void init(const Xapian::Database& db, const FieldSpec& field, double average);
  // Documents are asked in ascending order.
  std::uint32_t at(Xapian::docid did);
  double average() const { return average_; }

 private:
  Xapian::ValueIterator it_;
  Xapian::ValueIterator end_;
  double average_ = 1.0;
};

// BM25 of one term in one field. A raw (key) field scores as one
// occurrence in a field of length one.
class FieldTermSource : public Xapian::PostingSource {
 public:
  FieldTermSource(FieldSpec field, std::string term, double boost, double average_length);

  void init(const Xapian::Database& db) override;
  Xapian::doccount get_termfreq_min() const override { return doc_freq_; }
  Xapian::doccount get_termfreq_est() const override { return doc_freq_; }
  Xapian::doccount get_termfreq_max() const override { return doc_freq_; }
  double get_weight() const override;
  Xapian::docid get_docid() const override { return *it_; }
  void next(double min_wt) override;
  void skip_to(Xapian::docid did, double min_wt) override;
  bool at_end() const override { return it_ == end_; }
  Xapian::PostingSource* clone() const override;
  std::string name() const override { return "ostrel::FieldTermSource"; }

 private:
  FieldSpec field_;
  std::string term_;
  double boost_;
  Xapian::PostingIterator it_;
  Xapian::PostingIterator end_;
  bool started_ = false;
  Xapian::doccount doc_freq_ = 0;
  double idf_ = 0;
  double average_length_;
  mutable FieldLengths lengths_;
};

// The summed BM25 of many terms of one field in one source: Xapian builds
// its OR tree in time quadratic in the number of leaves, so a very long
// query text groups its term clauses per field. Scores are unchanged.
class FieldTermsSource : public Xapian::PostingSource {
 public:
  struct WeightedTerm {
    std::string term;
    double boost;
  };
  FieldTermsSource(FieldSpec field, std::vector<WeightedTerm> terms, double average_length);

  void init(const Xapian::Database& db) override;
  Xapian::doccount get_termfreq_min() const override { return min_freq_; }
  Xapian::doccount get_termfreq_est() const override { return max_freq_; }
  Xapian::doccount get_termfreq_max() const override { return sum_freq_; }
  double get_weight() const override;
  Xapian::docid get_docid() const override { return current_; }
  void next(double min_wt) override;
  void skip_to(Xapian::docid did, double min_wt) override;
  bool at_end() const override { return current_ == 0 && started_; }
  Xapian::PostingSource* clone() const override;
  std::string name() const override { return "ostrel::FieldTermsSource"; }

 private:
  struct Cursor {
    Xapian::PostingIterator it;
    Xapian::PostingIterator end;
    double idf;
    double boost;
  };
  void settle();

  FieldSpec field_;
  std::vector<WeightedTerm> terms_;
  std::vector<Cursor> cursors_;
  Xapian::docid current_ = 0;  // 0 once every cursor is spent
  bool started_ = false;
  Xapian::doccount min_freq_ = 0, max_freq_ = 0, sum_freq_ = 0;
  double average_length_;
  mutable FieldLengths lengths_;
};

// BM25 of a phrase in one field: the phrase's frequency against the sum of
// its terms' idfs. Terms must follow each other at their query gaps, each
// allowed up to `slop` positions further. Candidates are checked in
// batches, reading one term's positions for the whole batch before the
// next term's, so the position table is walked in key order.
class FieldPhraseSource : public Xapian::PostingSource {
 public:
  FieldPhraseSource(FieldSpec field, std::vector<std::string> terms, std::vector<std::uint32_t> offsets,
                    std::uint32_t slop, double boost, double average_length);

  void init(const Xapian::Database& db) override;
  Xapian::doccount get_termfreq_min() const override { return 0; }
  Xapian::doccount get_termfreq_est() const override { return min_freq_ / 2; }
  Xapian::doccount get_termfreq_max() const override { return min_freq_; }
  double get_weight() const override;
  Xapian::docid get_docid() const override { return batch_[batch_at_].did; }
  void next(double min_wt) override;
  void skip_to(Xapian::docid did, double min_wt) override;
  bool at_end() const override { return done_; }
  Xapian::PostingSource* clone() const override;
  std::string name() const override { return "ostrel::FieldPhraseSource"; }

 private:
  struct Posting {
    Xapian::PostingIterator it;
    Xapian::PostingIterator end;
  };
  struct Hit {
    Xapian::docid did;
    std::uint32_t frequency;
  };
  // The first document at or after `from` that holds every term, or 0.
  Xapian::docid align(Xapian::docid from);
  // Loads the next batch with at least one hit; false when none is left.
  bool fill_batch();

  FieldSpec field_;
  std::vector<std::string> terms_;
  std::vector<std::uint32_t> offsets_;
  std::uint32_t slop_;
  double boost_;
  Xapian::Database db_;
  std::vector<Posting> postings_;
  std::vector<Hit> batch_;
  std::size_t batch_at_ = 0;
  Xapian::docid scan_from_ = 1;
  bool scanned_all_ = false;
  bool started_ = false;
  bool done_ = false;
  Xapian::doccount min_freq_ = 0;
  double idf_ = 0;
  double average_length_;
  mutable FieldLengths lengths_;
};

}  // namespace ostrel::search
