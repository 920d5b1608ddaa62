#pragma once
// Per-field length statistics: each document's token count per field (a
// value slot) and each field's average over the index (from totals kept in
// the index metadata).
#include <array>
#include <cstdint>
#include <string>

#include <xapian.h>

#include "search/schema.hpp"

namespace ostrel::search {

std::string encode_length(std::uint32_t length);
std::uint32_t decode_length(const std::string& bytes);

// The average length of each field, by schema index; 1 where unknown.
using FieldAverages = std::array<double, 11>;
FieldAverages field_averages(const Xapian::Database& db);

// A text field's token count per document, read in ascending document order.
class FieldLengths {
 public:
  void init(const Xapian::Database& db, const FieldSpec& field);
  std::uint32_t at(Xapian::docid did);

 private:
  Xapian::ValueIterator it_;
  Xapian::ValueIterator end_;
};

}  // namespace ostrel::search
