#pragma once
// BM25 within one field: the field's own length against that field's
// average length, and document frequencies counted per field.
#include <cstdint>
#include <vector>

namespace ostrel::search {

inline constexpr double kBm25K1 = 1.2;
inline constexpr double kBm25B = 0.75;

double bm25_idf(std::uint64_t doc_freq, std::uint64_t doc_count);
// Score of `freq` occurrences in a field of `field_length` tokens; `idf` is a
// term's idf, or the sum of a phrase's term idfs.
double bm25_score(double idf, double freq, double field_length, double average_length);
// The highest score any document can reach with that idf.
double bm25_upper_bound(double idf);

// How often the terms occur in sequence: each term at its query offset from
// the previous one, or up to `slop` positions further. `positions[i]` holds
// the sorted document positions of term i; `offsets[i]` its query position.
std::uint32_t phrase_frequency(const std::vector<std::vector<std::uint32_t>>& positions,
                               const std::vector<std::uint32_t>& offsets, std::uint32_t slop);
// The same with working lists that keep their capacity from call to call.
struct PhraseScratch {
  std::vector<std::int64_t> chain, right, next;
};
std::uint32_t phrase_frequency(const std::vector<std::vector<std::uint32_t>>& positions,
                               const std::vector<std::uint32_t>& offsets, std::uint32_t slop,
                               PhraseScratch& scratch);

}  // namespace ostrel::search
