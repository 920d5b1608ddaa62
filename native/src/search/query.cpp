/*
 * Builds a BooleanQuery from plain text. The text is analysed once per distinct tokenizer of the
 * searched fields, and the resulting tokens become per-field query terms. Should clauses come in
 * this order: a phrase clause for each field with more than one term (content and title twice),
 * then a term clause for each term, then the caller's should boosts with their weights. The
 * caller's must boosts become clauses weighted 0. A field boost naming a field the schema lacks is
 * dropped.
 */
#include "search/query.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "search/analyzer.hpp"
#include "search/schema.hpp"

namespace ostrel::search {

const std::vector<std::string_view> kSearchedFields = {
    "content", "title", "sentiment", "summary", "action_items", "follow_up", "arguments", "related_topics",
    "main_points", "stories"};

namespace {

// Content and title each give their phrase clause twice.
const std::vector<std::string_view> kPhraseFieldOrder = {
    "content", "title", "content", "title", "sentiment", "summary", "action_items", "follow_up", "arguments",
    "related_topics", "main_points", "stories"};

std::optional<Clause> boost_clause(const Boost& target, float weight) {
  if (const auto* id = std::get_if<Boost::Id>(&target.target)) {
    // An id boost bypasses the schema check and uses field "id" at position 0.
    return _boosted_term(QueryTerm{0, "id", id->id}, weight);
  }
  const auto& ft = std::get<Boost::FieldTerm>(target.target);
  if (!Schema::find(ft.field)) return std::nullopt;
  // The number becomes decimal text; for example, 42 becomes "42".
  return _boosted_term(QueryTerm{0, ft.field, std::to_string(ft.value)}, weight);
}

}  // namespace

const FieldBoosts& QueryOptions::for_field(std::string_view field) const {
  if (field == "content") return content;
  if (field == "title") return title;
  if (field == "sentiment") return sentiment;
  if (field == "summary") return summary;
  if (field == "action_items") return action_items;
  if (field == "follow_up") return follow_up;
  if (field == "arguments") return arguments;
  if (field == "related_topics") return related_topics;
  if (field == "main_points") return main_points;
  // Any other name, known or not, gets the stories boosts.
  return stories;
}

namespace {

std::vector<QueryTerm> as_terms(std::vector<Token> tokens, std::string_view field) {
  std::vector<QueryTerm> terms;
  terms.reserve(tokens.size());
  for (auto& token : tokens) terms.push_back(QueryTerm{token.position, std::string(field), std::move(token.text)});
  return terms;
}

}  // namespace

std::vector<QueryTerm> terms_for_field(std::string_view text, std::string_view field) {
  auto spec = Schema::find(field);
  if (!spec) return {};
  // A field the schema lacks gives no terms.
  return as_terms(analyzer_named(spec->tokenizer)(text, kMaxQueryTokens), field);
}

TermClause _boosted_term(QueryTerm term, float boost) { return TermClause{std::move(term), boost}; }

PhraseClause _boosted_phrase(std::vector<QueryTerm> terms, float boost) {
  std::int64_t last = terms.empty() ? 0 : static_cast<std::int64_t>(terms.back().position);
  // Slop is the last term's position minus 2, clamped to 0..3. Positions 0,1 give 0, positions
  // 0..3 give 1, a last position of 7 gives 3, and no terms give 0.
  auto slop = static_cast<std::int32_t>(std::clamp<std::int64_t>(last - 2, 0, 3));
  return PhraseClause{std::move(terms), slop, boost};
}

BooleanQuery build_query(std::string_view text, const std::vector<QueryBoost>& must,
                         const std::vector<QueryBoost>& should, const QueryOptions& options) {
  // Fields sharing an analyser share its tokens: the text is read once per
  // analyser, not once per field.
  std::map<std::string_view, std::vector<Token>> by_tokenizer;
  std::map<std::string_view, std::vector<QueryTerm>> terms;
  for (auto field : kSearchedFields) {
    auto spec = Schema::find(field);
    if (!spec) continue;
    auto [it, fresh] = by_tokenizer.try_emplace(spec->tokenizer);
    if (fresh) it->second = analyzer_named(spec->tokenizer)(text, kMaxQueryTokens);
    // as_terms takes its own copy, so the cached tokens stay whole for the next field with the
    // same tokenizer.
    terms[field] = as_terms(it->second, field);
  }

  BooleanQuery query;
  for (auto field : kPhraseFieldOrder) {
    // operator[] inserts an empty list for a field skipped above, which then gives no clauses.
    const auto& field_terms = terms[field];
    if (field_terms.size() <= 1) continue;
    // A phrase counts more the longer it is: three title terms give 2.5 × 3 = 7.5.
    float boost = options.for_field(field).phrase_boost * static_cast<float>(field_terms.size());
    query.should.push_back(_boosted_phrase(field_terms, boost));
  }
  for (auto field : kSearchedFields) {
    for (const auto& term : terms[field]) {
      query.should.push_back(_boosted_term(term, options.for_field(field).term_boost));
    }
  }
  for (const auto& extra : should) {
    if (auto clause = boost_clause(extra.target, extra.weight)) query.should.push_back(std::move(*clause));
  }
  for (const auto& extra : must) {
    // Weight 0: a must clause only restricts the matches and adds nothing to the score.
    if (auto clause = boost_clause(extra.target, 0.0f)) query.must.push_back(std::move(*clause));
  }
  return query;
}

}  // namespace ostrel::search
