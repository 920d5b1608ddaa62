#pragma once
// Turns query text into one boolean query over the ten searched fields:
// per field, a phrase clause for a multi-word text and a term clause per
// word, each with that field's boost. No query syntax is parsed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostrel::search {

struct FieldBoosts {
  float term_boost;
  float phrase_boost;
};

struct QueryOptions {
  FieldBoosts content{0.8f, 1.0f};
  FieldBoosts title{2.0f, 2.5f};
  FieldBoosts sentiment{1.0f, 1.0f};
  FieldBoosts summary{1.5f, 2.0f};
  FieldBoosts action_items{1.5f, 2.0f};
  FieldBoosts follow_up{1.5f, 2.0f};
  FieldBoosts arguments{1.5f, 1.8f};
  FieldBoosts related_topics{1.5f, 1.8f};
  FieldBoosts main_points{1.5f, 1.8f};
  FieldBoosts stories{1.5f, 1.8f};

  const FieldBoosts& for_field(std::string_view field) const;
};

// A term of the query: a field with a token, at its token position in the text.
struct QueryTerm {
  std::uint32_t position = 0;
  std::string field;
  std::string text;
  bool operator==(const QueryTerm&) const = default;
};

struct TermClause {
  QueryTerm term;
  float boost = 1.0f;
};

struct PhraseClause {
  std::vector<QueryTerm> terms;  // at their positions; gaps are kept
  std::int32_t slop = 0;
  float boost = 1.0f;
};

using Clause = std::variant<TermClause, PhraseClause>;

// Matches when any `should` clause matches and every `must` clause matches;
// scores are the sum of the matching `should` clauses (must clauses add 0).
struct BooleanQuery {
  std::vector<Clause> should;
  std::vector<Clause> must;
};

// Extra clauses a caller may add.
struct Boost {
  struct Id {
    std::string id;
  };
  struct FieldTerm {
    std::string field;
    std::uint64_t value;
  };
  std::variant<Id, FieldTerm> target;
};

struct QueryBoost {
  Boost target;
  float weight = 1.0f;
};

// A query's cost is bounded by its first 32 words (tokens the analyser
// keeps): a pasted paragraph is searched as its opening sentence or two.
// Each searched field then gives at most 32 term clauses and one phrase
// clause of at most 32 terms (content and title give theirs twice), so a
// query has at most 320 term and 12 phrase clauses. Queries within the cap
// are built, and ranked, exactly as before.
inline constexpr std::size_t kMaxQueryTokens = 32;

// The searched fields in the order their terms are computed.
extern const std::vector<std::string_view> kSearchedFields;

// The field's query terms: the text's first kMaxQueryTokens tokens.
std::vector<QueryTerm> terms_for_field(std::string_view text, std::string_view field);
TermClause _boosted_term(QueryTerm term, float boost);
PhraseClause _boosted_phrase(std::vector<QueryTerm> terms, float boost);

BooleanQuery build_query(std::string_view text, const std::vector<QueryBoost>& must,
                         const std::vector<QueryBoost>& should, const QueryOptions& options = {});

}  // namespace ostrel::search
