#include "search/query_source.hpp"

#include <algorithm>
#include <map>
#include <memory>

#include "search/bm25.hpp"
#include "search/forward_index.hpp"
#include "search/token_dictionary.hpp"

namespace ostrel::search {
namespace {

// Bounds are compared with a little room, so a rounding difference between
// a bound and an exact sum can never drop a document that reaches the
// threshold; pruning may only ever do less.
bool surely_below(double most, double threshold) { return most * (1 + 1e-9) + 1e-12 < threshold; }

}  // namespace

TranscriptQuerySource::TranscriptQuerySource(std::vector<TermEntry> terms, std::vector<PhraseEntry> phrases,
                                             FieldAverages averages, Xapian::doccount doc_count)
    : terms_(std::move(terms)), phrases_(std::move(phrases)), averages_(averages), doc_count_(doc_count) {}

void TranscriptQuerySource::init(const Xapian::Database& db) {
  const Xapian::doccount docs = db.get_doccount();
  cursors_.clear();
  phrase_cursors_.clear();
  heap_ = {};
  freq_min_ = freq_max_ = 0;
  double max_weight = 0;
  std::uint64_t freq_sum = 0;
  std::map<std::string, std::size_t, std::less<>> cursor_of;
  for (const auto& t : terms_) {
    const Xapian::doccount freq = t.freq;
    if (freq == 0) continue;
    double idf = bm25_idf(freq, doc_count_);
    cursors_.push_back(TermCursor{t.field, {}, {}, idf, t.boost, t.boost * bm25_upper_bound(idf)});
    cursor_of.emplace(t.term, cursors_.size() - 1);
    max_weight += cursors_.back().bound;
    freq_min_ = std::max(freq_min_, std::min(freq, docs));
    freq_sum += freq;
  }
  freq_max_ = static_cast<Xapian::doccount>(std::min<std::uint64_t>(docs, freq_sum));
  open_lists(db, cursor_of);
  // Every field's phrase has the same words: each is looked up once.
  std::map<std::string_view, std::uint32_t> numbers;
  auto number_of = [&](const std::string& token) {
    auto [it, fresh] = numbers.try_emplace(token, 0);
    if (fresh) it->second = token_number(db, token);
    return it->second;
  };
  for (std::size_t p = 0; p < phrases_.size(); ++p) {
    PhraseCursor cursor{p, {}, {}, 0, 0};
    bool possible = true;
    for (const auto& token : phrases_[p].tokens) {
      auto it = cursor_of.find(field_term(kFields[phrases_[p].field], token));
      const std::uint32_t id = it == cursor_of.end() ? 0 : number_of(token);
      if (id == 0) {
        possible = false;  // a word no document holds in this field
        break;
      }
      cursor.terms.push_back(it->second);
      cursor.ids.push_back(id);
      cursor.idf += cursors_[it->second].idf;
    }
    if (!possible) continue;
    cursor.bound = phrases_[p].boost * bm25_upper_bound(cursor.idf);
    max_weight += cursor.bound;
    phrase_cursors_.push_back(std::move(cursor));
  }

  const std::size_t n = cursors_.size();
  by_bound_.resize(n);
  for (std::size_t c = 0; c < n; ++c) by_bound_[c] = c;
  std::stable_sort(by_bound_.begin(), by_bound_.end(),
                   [&](std::size_t a, std::size_t b) { return cursors_[a].bound < cursors_[b].bound; });
  rank_.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) rank_[by_bound_[i]] = i;
  phrases_of_.assign(n, {});
  phrase_bound_sum_ = 0;
  for (std::size_t p = 0; p < phrase_cursors_.size(); ++p) {
    auto& phrase = phrase_cursors_[p];
    for (std::size_t c : phrase.terms) {
      phrase.gate = std::max(phrase.gate, rank_[c] + 1);
      if (phrases_of_[c].empty() || phrases_of_[c].back() != p) phrases_of_[c].push_back(p);
    }
    phrase_bound_sum_ += phrase.bound;
  }
  phrase_possible_.assign(phrase_cursors_.size(), 0);
  on_doc_.assign(n, 0);
  wdf_.assign(n, 0);
  score_of_.assign(n, 0);

  lengths_.init(db);
  // A field's token sequences are opened at its first phrase check: most
  // queries never make one.
  db_ = db;
  forward_open_.fill(false);
  forward_cached_for_.fill(0);
  // Every list proposes documents until a threshold says otherwise.
  passive_ = 0;
  passive_bound_ = 0;
  split_for_ = 0;
  // A member database may hold none of a term the whole index holds.
  for (std::size_t c = 0; c < n; ++c) {
    if (cursors_[c].it != cursors_[c].end) heap_.emplace(*cursors_[c].it, c);
  }
  current_ = 0;
  weight_ = 0;
  done_ = heap_.empty();
  set_maxweight(max_weight);
}

void TranscriptQuerySource::open_lists(const Xapian::Database& db,
                                       const std::map<std::string, std::size_t, std::less<>>& cursor_of) {
  // A new list's B-tree cursor starts as a copy of the table's own cursor,
  // and a word's field terms sit side by side in one block. One lookup puts
  // the table's cursor on that block; the word's lists, opened next, then
  // find it there instead of reading it again, one system call each.
  std::string_view word;
  for (const auto& [term, c] : cursor_of) {
    const bool text = kFields[cursors_[c].field].indexing == Indexing::Text;
    const std::string_view this_word = std::string_view(term).substr(0, term.size() - (text ? 1 : 0));
    if (this_word != word || !text) {
      (void)db.get_termfreq(term);
      word = text ? this_word : std::string_view();
    }
    cursors_[c].it = db.postlist_begin(term);
    cursors_[c].end = db.postlist_end(term);
  }
}

void TranscriptQuerySource::split_at(double min_wt, Xapian::docid from) {
  if (min_wt == split_for_) return;
  split_for_ = min_wt;
  // The smallest-bound lists, with the phrases made only of their words,
  // cannot lift a document to the threshold on their own.
  std::size_t k = 0;
  double reach = 0, terms_only = 0;
  while (k < by_bound_.size()) {
    double next = reach + cursors_[by_bound_[k]].bound;
    for (const auto& phrase : phrase_cursors_) {
      if (phrase.gate == k + 1) next += phrase.bound;
    }
    if (!surely_below(next, min_wt)) break;
    reach = next;
    terms_only += cursors_[by_bound_[k]].bound;
    ++k;
  }
  passive_bound_ = terms_only;
  if (k == passive_) return;
  passive_ = k;
  heap_ = {};
  for (std::size_t i = passive_; i < by_bound_.size(); ++i) {
    TermCursor& cursor = cursors_[by_bound_[i]];
    if (cursor.it != cursor.end && *cursor.it < from) cursor.it.skip_to(from);
    if (cursor.it != cursor.end) heap_.emplace(*cursor.it, by_bound_[i]);
  }
}

std::uint32_t TranscriptQuerySource::field_length(std::size_t field, Xapian::docid did) {
  return kFields[field].indexing == Indexing::Text ? lengths_.at(did)[field] : 1;
}

double TranscriptQuerySource::term_score(std::size_t c, Xapian::docid did, Xapian::termcount wdf) {
  const TermCursor& cursor = cursors_[c];
  if (kFields[cursor.field].indexing == Indexing::Raw) return cursor.boost * bm25_score(cursor.idf, 1, 1, 1);
  return cursor.boost * bm25_score(cursor.idf, wdf, field_length(cursor.field, did), averages_[cursor.field]);
}

const std::string* TranscriptQuerySource::forward_value(std::size_t field, Xapian::docid did) {
  if (forward_cached_for_[field] == did) return &forward_cache_[field];
  if (!forward_open_[field]) {
    forward_[field] = db_.valuestream_begin(kFields[field].forward_slot);
    forward_end_[field] = db_.valuestream_end(kFields[field].forward_slot);
    forward_open_[field] = true;
  }
  auto& it = forward_[field];
  if (it == forward_end_[field]) return nullptr;
  if (it.get_docid() < did) it.skip_to(did);
  if (it == forward_end_[field] || it.get_docid() != did) return nullptr;
  forward_cache_[field] = *it;
  forward_cached_for_[field] = did;
  return &forward_cache_[field];
}

void TranscriptQuerySource::advance(Xapian::docid from, double min_wt) {
  split_at(min_wt, from);
  auto& phrase_bounds = phrase_bounds_;
  auto take = [&](std::size_t c, Xapian::docid did) {
    on_doc_[c] = 1;
    wdf_[c] = cursors_[c].it.get_wdf();
    score_of_[c] = term_score(c, did, wdf_[c]);
    touched_.push_back(c);
    return score_of_[c];
  };
  auto forget = [&] {
    for (std::size_t c : touched_) on_doc_[c] = 0;
    touched_.clear();
  };
  while (!heap_.empty()) {
    const Xapian::docid did = heap_.top().first;
    if (did < from) {
      std::size_t c = heap_.top().second;
      heap_.pop();
      cursors_[c].it.skip_to(from);
      if (cursors_[c].it != cursors_[c].end) heap_.emplace(*cursors_[c].it, c);
      continue;
    }
    // The lists that proposed this document, then the others while it can
    // still reach the threshold, the most promising first.
    double partial = 0;
    while (!heap_.empty() && heap_.top().first == did) {
      partial += take(heap_.top().second, did);
      heap_.pop();
    }
    for (std::size_t c : touched_) {
      ++cursors_[c].it;
      if (cursors_[c].it != cursors_[c].end) heap_.emplace(*cursors_[c].it, c);
    }
    // A phrase can still add only while none of its words is known to be
    // missing: a proposing list not on this document rules it out at once,
    // a passive one once it is found not on it.
    double rest = passive_bound_;
    for (std::size_t p = 0; p < phrase_cursors_.size(); ++p) {
      bool possible = true;
      for (std::size_t c : phrase_cursors_[p].terms) {
        if (rank_[c] >= passive_ && !on_doc_[c]) {
          possible = false;
          break;
        }
      }
      phrase_possible_[p] = possible;
      if (possible) rest += phrase_cursors_[p].bound;
    }
    bool hopeless = surely_below(partial + rest, min_wt);
    for (std::size_t i = passive_; i-- > 0 && !hopeless;) {
      const std::size_t c = by_bound_[i];
      TermCursor& cursor = cursors_[c];
      rest -= cursor.bound;
      if (cursor.it != cursor.end && *cursor.it < did) cursor.it.skip_to(did);
      if (cursor.it != cursor.end && *cursor.it == did) {
        partial += take(c, did);
      } else {
        for (std::size_t p : phrases_of_[c]) {
          if (!phrase_possible_[p]) continue;
          phrase_possible_[p] = 0;
          rest -= phrase_cursors_[p].bound;
        }
      }
      hopeless = surely_below(partial + rest, min_wt);
    }
    if (hopeless) {
      forget();
      continue;
    }

    // The exact score: term clauses in clause order, then phrases.
    std::sort(touched_.begin(), touched_.end());
    double score = 0;
    for (std::size_t c : touched_) score += score_of_[c];

    // A phrase can occur no more often than its rarest term.
    phrase_bounds.clear();
    double bound = 0;
    for (std::size_t p = 0; p < phrase_cursors_.size(); ++p) {
      const PhraseCursor& cursor = phrase_cursors_[p];
      Xapian::termcount least = 0;
      bool present = true;
      for (std::size_t i = 0; i < cursor.terms.size() && present; ++i) {
        present = on_doc_[cursor.terms[i]] != 0;
        if (present) least = i == 0 ? wdf_[cursor.terms[i]] : std::min(least, wdf_[cursor.terms[i]]);
      }
      if (!present) continue;
      const PhraseEntry& entry = phrases_[cursor.entry];
      double most = entry.boost * bm25_score(cursor.idf, least, field_length(entry.field, did), averages_[entry.field]);
      phrase_bounds.emplace_back(p, most);
      bound += most;
    }
    forget();
    if (score + bound < min_wt) continue;  // cannot enter the results

    // Largest bounds first: each exact phrase score tightens what is left,
    // and the document is dropped as soon as it can no longer get in.
    std::sort(phrase_bounds.begin(), phrase_bounds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [p, most] : phrase_bounds) {
      const PhraseCursor& cursor = phrase_cursors_[p];
      const PhraseEntry& entry = phrases_[cursor.entry];
      bound -= most;
      const std::string* encoded = forward_value(entry.field, did);
      std::uint32_t freq = 0;
      if (encoded) {
        forward_positions(*encoded, cursor.ids, positions_);
        freq = phrase_frequency(positions_, entry.offsets, entry.slop, phrase_scratch_);
      }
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
  return std::make_unique<TranscriptQuerySource>(terms_, phrases_, averages_, doc_count_).release();
}

}  // namespace ostrel::search
