#pragma once
// Turns a built boolean query into a Xapian query: the scored clauses as
// one per-field BM25 source, the must clauses as unscored filters.
#include <xapian.h>

#include "search/query.hpp"

namespace ostrel::search {

// Clauses that would score the same (same field, terms, gaps and slop) are
// merged with their boosts added: the sum is unchanged.
Xapian::Query to_xapian(const BooleanQuery& query, const Xapian::Database& db);

}  // namespace ostrel::search
