/*
 * Computes the parts of BM25 (idf, per-field score and score ceiling) and counts phrase
 * occurrences by merging sorted, offset-shifted position lists one term at a time.
 */
#include "search/bm25.hpp"

#include <cmath>

namespace ostrel::search {

double bm25_idf(std::uint64_t doc_freq, std::uint64_t doc_count) {
  double n = static_cast<double>(doc_freq);
  // doc_count is raised to at least doc_freq, which keeps the fraction positive. With doc_freq 10
  // and doc_count 100 the result is log1p(90.5 / 10.5), about 2.26.
  double total = static_cast<double>(doc_count < doc_freq ? doc_freq : doc_count);
  return std::log1p((total - n + 0.5) / (n + 0.5));
}

double bm25_score(double idf, double freq, double field_length, double average_length) {
  if (freq <= 0) return 0;
  // An average length of 0 treats the field as average length.
  double norm = average_length > 0 ? field_length / average_length : 1.0;
  return idf * (kBm25K1 + 1) * freq / (freq + kBm25K1 * (1 - kBm25B + kBm25B * norm));
}

// The limit of bm25_score as freq grows, since freq / (freq + k) stays below 1.
double bm25_upper_bound(double idf) { return idf * (kBm25K1 + 1); }

std::uint32_t phrase_frequency(const std::vector<std::vector<std::uint32_t>>& positions,
                               const std::vector<std::uint32_t>& offsets, std::uint32_t slop) {
  PhraseScratch scratch;
  return phrase_frequency(positions, offsets, slop, scratch);
}

std::uint32_t phrase_frequency(const std::vector<std::vector<std::uint32_t>>& positions,
                               const std::vector<std::uint32_t>& offsets, std::uint32_t slop,
                               PhraseScratch& scratch) {
  if (positions.empty()) return 0;
  // Positions shifted by their query offset: a sequence at the exact query
  // gaps lines up on one value.
  auto shifted = [&](std::size_t i, std::vector<std::int64_t>& out) {
    out.clear();
    // Shifting by the query offset: position 5 of a term at query offset 1 becomes 4.
    for (auto p : positions[i]) out.push_back(static_cast<std::int64_t>(p) - offsets[i]);
  };
  auto& chain = scratch.chain;
  auto& right = scratch.right;
  auto& next = scratch.next;
  shifted(0, chain);
  for (std::size_t t = 1; t < positions.size() && !chain.empty(); ++t) {
    shifted(t, right);
    next.clear();
    std::size_t l = 0, r = 0;
    while (l < chain.size() && r < right.size()) {
      std::int64_t lv = chain[l], rv = right[r];
      // This chain start lies more than `slop` before the occurrence, so no later occurrence can
      // match it either.
      if (lv < rv - static_cast<std::int64_t>(slop)) {
        ++l;
      } else if (lv <= rv) {
        // Take the closest start before this occurrence of the next term.
        while (l + 1 < chain.size() && chain[l + 1] <= rv) ++l;
        // The chain continues from the new term's own position, so the next term's gap is measured
        // from it. Each start and each occurrence is used at most once.
        next.push_back(rv);
        ++l;
        ++r;
      } else {
        ++r;
      }
    }
    std::swap(chain, next);
  }
  // A list that empties stops the loop early and gives 0.
  return static_cast<std::uint32_t>(chain.size());
}

}  // namespace ostrel::search
