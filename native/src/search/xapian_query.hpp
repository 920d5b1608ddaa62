#pragma once
// Turns a built boolean query into a Xapian query of per-field BM25 sources.
#include <xapian.h>

#include "search/query.hpp"

namespace ostrel::search {

// Clauses that would score the same (same field, terms, gaps and slop) are
// merged into one source with their boosts added: the sum is unchanged.
// Clauses with a term the index lacks are left out, as they match nothing.
Xapian::Query to_xapian(const BooleanQuery& query, const Xapian::Database& db);

}  // namespace ostrel::search
