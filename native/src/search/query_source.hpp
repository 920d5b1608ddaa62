#pragma once
// The scored part of a transcript query as one Xapian posting source: every
// term and phrase clause scored with BM25 inside its own field (the field's
// length against that field's average; Xapian's own BM25 would use the whole
// document's length), times the clause's boost, summed per document.
//
// Being the query's only scored leaf, it receives the matcher's current
// entry threshold and spends work only on documents that can still reach it:
//  - the term lists whose best possible scores (with the phrases that need
//    only them) cannot reach the threshold together do not propose
//    documents; they are read only to score a document another list brought
//    (max-score pruning);
//  - a document is dropped as soon as what it has plus the most it could
//    still gain stays below the threshold, before its token sequences are
//    read for the exact phrase checks.
// Every document returned gets its exact score, summed in one fixed order,
// so pruning never changes a ranking.
#include <array>
#include <cstdint>
#include <map>
#include <queue>
#include <string>
#include <vector>

#include <xapian.h>

#include "search/bm25.hpp"
#include "search/field_stats.hpp"
#include "search/schema.hpp"

namespace ostrel::search {

struct TermEntry {
  std::size_t field;  // schema index
  std::string term;   // the Xapian term
  double boost;
  Xapian::doccount freq = 0;  // documents holding the term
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
  // Every phrase token must also be a term entry of the same field (the
  // query builder makes a term clause for every word of every phrase).
  // `doc_count` and the term frequencies are the whole index's: init() is
  // given one member database at a time when the index has several.
  TranscriptQuerySource(std::vector<TermEntry> terms, std::vector<PhraseEntry> phrases, FieldAverages averages,
                        Xapian::doccount doc_count);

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
    double bound;  // the most it can add to a document
  };
  struct PhraseCursor {
    std::size_t entry;
    std::vector<std::size_t> terms;  // its tokens' term cursors
    std::vector<std::uint32_t> ids;  // its tokens' dictionary numbers
    double idf;
    double bound;
    std::size_t gate = 0;  // how many cursors, in bound order, it needs as non-proposers
  };
  using HeapItem = std::pair<Xapian::docid, std::size_t>;  // (document, cursor)

  // Opens each cursor's posting list, the terms in index order.
  void open_lists(const Xapian::Database& db, const std::map<std::string, std::size_t, std::less<>>& cursor_of);
  void advance(Xapian::docid from, double min_wt);
  // Which cursors propose documents at this threshold; rebuilds the heap when that changes.
  void split_at(double min_wt, Xapian::docid from);
  double term_score(std::size_t cursor, Xapian::docid did, Xapian::termcount wdf);
  std::uint32_t field_length(std::size_t field, Xapian::docid did);
  const std::string* forward_value(std::size_t field, Xapian::docid did);

  std::vector<TermEntry> terms_;
  std::vector<PhraseEntry> phrases_;
  FieldAverages averages_;
  Xapian::doccount doc_count_;

  std::vector<TermCursor> cursors_;
  std::vector<PhraseCursor> phrase_cursors_;
  std::vector<std::size_t> by_bound_;  // cursor indices, smallest bound first
  std::vector<std::size_t> rank_;      // each cursor's place in by_bound_
  std::vector<std::vector<std::size_t>> phrases_of_;  // per cursor, the phrase cursors needing it
  std::vector<char> phrase_possible_;  // per phrase cursor, for the document being scored
  std::size_t passive_ = 0;            // the first `passive_` of by_bound_ propose nothing
  double passive_bound_ = 0;           // the most they (and their phrases) can add
  double split_for_ = -1;              // the threshold the split was made for
  double phrase_bound_sum_ = 0;
  std::priority_queue<HeapItem, std::vector<HeapItem>, std::greater<>> heap_;

  // Per document being scored: which cursors are on it, with their wdf and score.
  std::vector<char> on_doc_;
  std::vector<Xapian::termcount> wdf_;
  std::vector<double> score_of_;
  std::vector<std::size_t> touched_;
  // Working lists of the phrase checks, kept from document to document.
  std::vector<std::pair<std::size_t, double>> phrase_bounds_;  // (phrase cursor, most it can add)
  std::vector<std::vector<std::uint32_t>> positions_;
  PhraseScratch phrase_scratch_;

  FieldLengths lengths_;
  Xapian::Database db_;  // a handle on the one init() was given (that one may be a temporary)
  std::array<bool, 11> forward_open_{};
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
