#pragma once
// Per-field length statistics: each document's token count per text field
// (all ten in one value slot, read as one stream) and each field's average
// over the index (from totals kept in one metadata value).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <xapian.h>

#include "search/schema.hpp"

namespace ostrel::search {

// Token counts by schema index; the id field's stays 0.
using FieldCounts = std::array<std::uint32_t, 11>;
std::string encode_lengths(const FieldCounts& lengths);
// Malformed input reads as zeros.
FieldCounts decode_lengths(std::string_view bytes);

// Sums of the lengths over all documents, by schema index.
using LengthTotals = std::array<std::int64_t, 11>;
std::string encode_totals(const LengthTotals& totals);
LengthTotals read_length_totals(const Xapian::Database& db);

// The average length of each field, by schema index; 1 where unknown.
using FieldAverages = std::array<double, 11>;
FieldAverages field_averages(const Xapian::Database& db);

// A document's field lengths, read in ascending document order.
class FieldLengths {
 public:
  void init(const Xapian::Database& db);
  // The lengths of `did`; all zero when it has none.
  const FieldCounts& at(Xapian::docid did);

 private:
  Xapian::ValueIterator it_;
  Xapian::ValueIterator end_;
  Xapian::docid cached_for_ = 0;
  FieldCounts cached_{};
};

}  // namespace ostrel::search
