/*
 * Builds the Xapian query for a BooleanQuery: the should clauses become one scoring source, and
 * the must clauses become zero-weight filters ANDed with it. to_xapian maps each clause's field
 * name to its kFields index and converts the text with xapian_term. It merges identical term and
 * phrase clauses by summing their boosts and attaches each term's document frequency, fetching
 * text-field terms in one batch through field_term_freqs. If no should term is held, or a must
 * term is missing, the result is the empty query, which matches nothing.
 */
#include "search/xapian_query.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <variant>

#include "search/field_stats.hpp"
#include "search/id_term.hpp"
#include "search/query_source.hpp"
#include "search/schema.hpp"

namespace ostrel::search {
namespace {

std::optional<std::size_t> field_index(const std::string& name) {
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    if (kFields[k].name == name) return k;
  }
  return std::nullopt;
}

std::string xapian_term(std::size_t field, const std::string& text) {
  // Raw-indexed fields are looked up by their id term; other fields by their field term.
  return kFields[field].indexing == Indexing::Raw ? id_term(text) : field_term(kFields[field], text);
}

// How many documents hold each of the query's text-field terms, by term.
// A word's terms in the ten fields sit side by side in the term table, so
// one walk over them costs about what a single lookup does.
std::map<std::string, Xapian::doccount, std::less<>> field_term_freqs(const BooleanQuery& query,
                                                                     const Xapian::Database& db) {
  // The set drops repeated words, so each word's terms are walked only once.
  std::set<std::string, std::less<>> tokens;
  for (const auto& clause : query.should) {
    const auto* t = std::get_if<TermClause>(&clause);
    auto field = t ? field_index(t->term.field) : std::nullopt;
    if (field && kFields[*field].indexing == Indexing::Text) tokens.insert(t->term.text);
  }
  // Starting first at 0x7f and last at 0 lets any text field's code replace them. Afterwards they
  // bound the codes of all text fields.
  char first = '\x7f', last = '\0';
  for (const auto& f : kFields) {
    if (f.indexing != Indexing::Text) continue;
    first = std::min(first, f.code);
    last = std::max(last, f.code);
  }
  std::map<std::string, Xapian::doccount, std::less<>> freqs;
  for (const auto& token : tokens) {
    auto it = db.allterms_begin(token);
    const auto end = db.allterms_end(token);
    // Listing starts at the first term with this prefix, then skips ahead to token + first. The
    // walk stops at the first term that is not the token plus exactly one character, or whose
    // final character is past last.
    it.skip_to(token + first);
    for (; it != end; ++it) {
      const std::string term = *it;
      if (term.size() != token.size() + 1 || term.back() > last) break;
      freqs.emplace(term, it.get_termfreq());
    }
  }
  return freqs;
}

double boost_of(const Clause& clause) {
  float boost = std::holds_alternative<TermClause>(clause) ? std::get<TermClause>(clause).boost
                                                           : std::get<PhraseClause>(clause).boost;
  // A negative boost counts as 0, so a clause can add score but never subtract it.
  return std::max(0.0f, boost);
}

}  // namespace

Xapian::Query to_xapian(const BooleanQuery& query, const Xapian::Database& db) {
  // Keyed so that equal clauses merge, kept in first-seen order.
  using TermKey = std::pair<std::size_t, std::string>;
  using PhraseKey = std::tuple<std::size_t, std::vector<std::string>, std::vector<std::uint32_t>, std::int32_t>;
  std::map<TermKey, std::size_t> term_at;
  std::map<PhraseKey, std::size_t> phrase_at;
  std::vector<TermEntry> terms;
  std::vector<PhraseEntry> phrases;
  const auto freqs = field_term_freqs(query, db);
  auto freq_of = [&](std::size_t field, const std::string& term) -> Xapian::doccount {
    // Raw-field terms are not in freqs, so their frequency is asked of the database directly.
    if (kFields[field].indexing == Indexing::Raw) return db.get_termfreq(term);
    auto it = freqs.find(term);
    return it == freqs.end() ? 0 : it->second;
  };

  for (const auto& clause : query.should) {
    if (const auto* t = std::get_if<TermClause>(&clause)) {
      auto field = field_index(t->term.field);
      if (!field) continue;
      TermKey key{*field, xapian_term(*field, t->term.text)};
      // emplace keeps the first position for a repeated key, so entries stay in first-seen order
      // and only the boost grows. For example, two clauses for one term with boosts 1.5 and 2 give
      // one entry of boost 3.5.
      auto [it, fresh] = term_at.emplace(key, terms.size());
      if (fresh) terms.push_back(TermEntry{*field, key.second, 0.0, freq_of(*field, key.second)});
      terms[it->second].boost += boost_of(clause);
      continue;
    }
    const auto& p = std::get<PhraseClause>(clause);
    if (p.terms.empty()) continue;
    auto field = field_index(p.terms.front().field);
    // The phrase's field is taken from its first term. Phrases whose field is unknown or not a
    // text field are dropped.
    if (!field || kFields[*field].indexing != Indexing::Text) continue;
    // The entry clamps slop to at least 0, while the key keeps the slop as given. So slops -1 and
    // 0 give separate entries, each scored with slop 0.
    PhraseEntry entry{*field, {}, {}, static_cast<std::uint32_t>(std::max(0, p.slop)), 0.0};
    for (const auto& term : p.terms) {
      entry.tokens.push_back(term.text);
      entry.offsets.push_back(term.position);
    }
    PhraseKey key{*field, entry.tokens, entry.offsets, p.slop};
    auto [it, fresh] = phrase_at.emplace(key, phrases.size());
    if (fresh) phrases.push_back(std::move(entry));
    phrases[it->second].boost += boost_of(clause);
  }
  // A phrase matches only where its terms do, in the same field, and every
  // one of its terms is also a term clause; so the terms alone decide which
  // documents match. With no term that the index holds, nothing matches.
  bool any = std::any_of(terms.begin(), terms.end(), [](const TermEntry& t) { return t.freq > 0; });
  if (!any) return Xapian::Query();

  auto source = std::make_unique<TranscriptQuerySource>(std::move(terms), std::move(phrases), field_averages(db),
                                                        db.get_doccount());
  // release() on the posting source hands it to Xapian, which deletes it when the query no longer
  // uses it.
  Xapian::Query scored(source.release()->release());
  if (query.must.empty()) return scored;

  std::vector<Xapian::Query> all{scored};
  for (const auto& clause : query.must) {
    const auto* t = std::get_if<TermClause>(&clause);
    auto field = t ? field_index(t->term.field) : std::nullopt;
    // Phrase clauses and unknown fields among the must clauses add no filter.
    if (!field) continue;
    std::string term = xapian_term(*field, t->term.text);
    // A must term the index never holds cannot be matched, so the empty query is returned at once.
    if (db.get_termfreq(term) == 0) return Xapian::Query();
    // Scaling by 0 keeps the term as a filter that adds nothing to the score.
    all.push_back(Xapian::Query(Xapian::Query::OP_SCALE_WEIGHT, Xapian::Query(term), 0.0));
  }
  return Xapian::Query(Xapian::Query::OP_AND, all.begin(), all.end());
}

}  // namespace ostrel::search
