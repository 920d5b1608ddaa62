#include "search/xapian_query.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "search/field_sources.hpp"
#include "search/id_term.hpp"
#include "search/schema.hpp"

namespace ostrel::search {
namespace {

std::string xapian_term(const FieldSpec& field, const std::string& text) {
  return field.indexing == Indexing::Raw ? id_term(text) : field_term(field, text);
}

// (field, terms, offsets, slop); a term clause is a one-term "phrase" with slop -1.
using ClauseKey = std::tuple<std::string, std::vector<std::string>, std::vector<std::uint32_t>, std::int32_t>;

ClauseKey key_of(const Clause& clause) {
  if (const auto* t = std::get_if<TermClause>(&clause)) {
    return {t->term.field, {t->term.text}, {0}, -1};
  }
  const auto& p = std::get<PhraseClause>(clause);
  std::vector<std::string> texts;
  std::vector<std::uint32_t> offsets;
  for (const auto& term : p.terms) {
    texts.push_back(term.text);
    offsets.push_back(term.position);
  }
  return {p.terms.empty() ? std::string() : p.terms.front().field, texts, offsets, p.slop};
}

float boost_of(const Clause& clause) {
  if (const auto* t = std::get_if<TermClause>(&clause)) return t->boost;
  return std::get<PhraseClause>(clause).boost;
}

// Beyond this many distinct term clauses, a field's terms share one source.
constexpr std::size_t kGroupTermsAbove = 64;

struct Build {
  const Xapian::Database& db;
  FieldAverages averages;

  static std::size_t field_index(const std::string& name) {
    for (std::size_t k = 0; k < kFields.size(); ++k) {
      if (kFields[k].name == name) return k;
    }
    return 0;
  }

  // The clause's source, or an empty query when it cannot match.
  Xapian::Query source(const ClauseKey& key, double boost) const {
    const auto& [field_name, texts, offsets, slop] = key;
    auto field = Schema::find(field_name);
    if (!field || texts.empty()) return Xapian::Query();
    std::vector<std::string> terms;
    for (const auto& text : texts) {
      terms.push_back(xapian_term(*field, text));
      if (db.get_termfreq(terms.back()) == 0) return Xapian::Query();
    }
    double average = averages[field_index(field_name)];
    if (slop < 0) {
      auto source = std::make_unique<FieldTermSource>(*field, terms.front(), boost, average);
      return Xapian::Query(source.release()->release());
    }
    auto source = std::make_unique<FieldPhraseSource>(*field, std::move(terms), offsets,
                                                      static_cast<std::uint32_t>(slop), boost, average);
    return Xapian::Query(source.release()->release());
  }

  Xapian::Query grouped_terms(const std::vector<std::pair<ClauseKey, double>>& keyed) const {
    std::map<std::string, std::vector<FieldTermsSource::WeightedTerm>> by_field;
    for (const auto& [key, boost] : keyed) {
      const auto& field_name = std::get<0>(key);
      auto field = Schema::find(field_name);
      if (!field) continue;
      by_field[field_name].push_back({xapian_term(*field, std::get<1>(key).front()), boost});
    }
    std::vector<Xapian::Query> sources;
    for (auto& [field_name, weighted] : by_field) {
      auto source = std::make_unique<FieldTermsSource>(*Schema::find(field_name), std::move(weighted),
                                                       averages[field_index(field_name)]);
      sources.push_back(Xapian::Query(source.release()->release()));
    }
    return Xapian::Query(Xapian::Query::OP_OR, sources.begin(), sources.end());
  }

  // Should clauses: every source that can match. Must clauses: all of them,
  // or none at all when one of them cannot match.
  std::optional<std::vector<Xapian::Query>> merged(const std::vector<Clause>& clauses, bool scored) const {
    std::map<ClauseKey, double> boosts;
    std::vector<ClauseKey> order;
    for (const auto& clause : clauses) {
      auto key = key_of(clause);
      auto [it, fresh] = boosts.emplace(key, 0.0);
      if (fresh) order.push_back(key);
      it->second += scored ? std::max(0.0f, boost_of(clause)) : 0.0;
    }
    std::size_t term_keys = 0;
    for (const auto& key : order) term_keys += std::get<3>(key) < 0 ? 1 : 0;
    const bool group = scored && term_keys > kGroupTermsAbove;

    std::vector<Xapian::Query> out;
    std::vector<std::pair<ClauseKey, double>> grouped;
    for (const auto& key : order) {
      if (group && std::get<3>(key) < 0) {
        grouped.emplace_back(key, boosts[key]);
        continue;
      }
      Xapian::Query q = source(key, boosts[key]);
      if (q.empty()) {
        if (!scored) return std::nullopt;
        continue;
      }
      out.push_back(std::move(q));
    }
    if (!grouped.empty()) out.push_back(grouped_terms(grouped));
    return out;
  }
};

}  // namespace

Xapian::Query to_xapian(const BooleanQuery& query, const Xapian::Database& db) {
  Build build{db, field_averages(db)};
  auto should = build.merged(query.should, true);
  if (should->empty()) return Xapian::Query();  // no clause matches nothing
  Xapian::Query inner(Xapian::Query::OP_OR, should->begin(), should->end());
  auto must = build.merged(query.must, false);
  if (!must) return Xapian::Query();
  if (must->empty()) return inner;
  must->insert(must->begin(), inner);
  return Xapian::Query(Xapian::Query::OP_AND, must->begin(), must->end());
}

}  // namespace ostrel::search
