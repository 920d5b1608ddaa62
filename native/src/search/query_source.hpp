#pragma once
// The scored part of a transcript query as one Xapian posting source: every
// term and phrase clause scored with BM25 inside its own field (the field's
// length against that field's average; Xapian's own BM25 would use the whole
// document's length), times the clause's boost, summed per document.
//
// Being the query's only scored leaf, it receives the matcher's current
// entry threshold: a document whose term scores plus the most its phrases
// could add stay below it is passed over without reading its token
// sequences, so exact phrase checks are spent only on contenders.
#include <array>
#include <cstdint>
#include <queue>
#include <string>
#include <vector>

#include <xapian.h>

#include "search/field_stats.hpp"
#include "search/schema.hpp"

namespace ostrel::search {

struct TermEntry {
  std::size_t field;  // schema index
  std::string term;   // the Xapian term
  double boost;
};

struct PhraseEntry {
  std::size_t field;
  std::vector<std::string> tokens;     // analysed tokens, in query order
  std::vector<std::uint32_t> offsets;  // their query positions
  std::uint32_t slop;
  double boost;
};

class TranscriptQuerySource : public Xapian::PostingSource {
 public:
  TranscriptQuerySource(std::vector<TermEntry> terms, std::vector<PhraseEntry> phrases, FieldAverages averages);

  void init(const Xapian::Database& db) override;
  Xapian::doccount get_termfreq_min() const override { return freq_min_; }
  Xapian::doccount get_termfreq_est() const override { return freq_min_; }
  Xapian::doccount get_termfreq_max() const override { return freq_max_; }
  double get_weight() const override { return weight_; }
  Xapian::docid get_docid() const override { return current_; }
  void next(double min_wt) override;
  void skip_to(Xapian::docid did, double min_wt) override;
  bool at_end() const override { return done_; }
  Xapian::PostingSource* clone() const override;
  std::string name() const override { return "ostrel::TranscriptQuerySource"; }

 private:
  struct TermCursor {
    std::size_t field;
    Xapian::PostingIterator it;
    Xapian::PostingIterator end;
    double idf;
    double boost;
  };
  struct PhraseCursor {
    std::size_t entry;
    std::vector<Xapian::PostingIterator> its;
    std::vector<Xapian::PostingIterator> ends;
    double idf;
  };
  using HeapItem = std::pair<Xapian::docid, std::size_t>;  // (document, cursor)

  void advance(Xapian::docid from, double min_wt);
  double term_score(std::size_t cursor, Xapian::docid did);
  std::uint32_t field_length(std::size_t field, Xapian::docid did);
  const std::string* forward_value(std::size_t field, Xapian::docid did);

  std::vector<TermEntry> terms_;
  std::vector<PhraseEntry> phrases_;
  FieldAverages averages_;

  std::vector<TermCursor> cursors_;
  std::vector<PhraseCursor> phrase_cursors_;
  std::priority_queue<HeapItem, std::vector<HeapItem>, std::greater<>> heap_;
  std::array<FieldLengths, 11> lengths_;
  std::array<Xapian::ValueIterator, 11> forward_;
  std::array<Xapian::ValueIterator, 11> forward_end_;
  std::array<std::string, 11> forward_cache_;
  std::array<Xapian::docid, 11> forward_cached_for_{};
  Xapian::docid current_ = 0;
  double weight_ = 0;
  bool done_ = false;
  Xapian::doccount freq_min_ = 0;
  Xapian::doccount freq_max_ = 0;
};

}  // namespace ostrel::search
