#include "search/field_stats.hpp"

#include <algorithm>
#include <limits>

#include "search/varint.hpp"

namespace ostrel::search {

namespace {

// One varint per text field, in schema order; a negative value is written as 0.
template <class T>
std::string encode_per_text_field(const std::array<T, kFields.size()>& values) {
  std::string out;
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    if (kFields[k].indexing == Indexing::Text) put_varint(out, static_cast<std::uint64_t>(std::max<T>(0, values[k])));
  }
  return out;
}

// The values back; all zero when the bytes are malformed (or absent) or a
// value does not fit.
template <class T>
std::array<T, kFields.size()> decode_per_text_field(std::string_view bytes) {
  std::array<T, kFields.size()> values{};
  std::size_t at = 0;
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    if (kFields[k].indexing != Indexing::Text) continue;
    std::uint64_t v = 0;
    if (!get_varint(bytes, at, v) || v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return {};
    values[k] = static_cast<T>(v);
  }
  return values;
}

}  // namespace

std::string encode_lengths(const FieldCounts& lengths) { return encode_per_text_field(lengths); }

FieldCounts decode_lengths(std::string_view bytes) { return decode_per_text_field<std::uint32_t>(bytes); }

std::string encode_totals(const LengthTotals& totals) { return encode_per_text_field(totals); }

LengthTotals read_length_totals(const Xapian::Database& db) {
  // No totals yet reads as zeros.
  return decode_per_text_field<std::int64_t>(db.get_metadata(std::string(kLengthTotalsKey)));
}

FieldAverages field_averages(const Xapian::Database& db) {
  FieldAverages averages;
  averages.fill(1.0);
  const double docs = db.get_doccount();
  const LengthTotals totals = read_length_totals(db);
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    // No total yet: every length counts as average.
    const double total = static_cast<double>(totals[k]);
    if (kFields[k].indexing == Indexing::Text && docs > 0 && total > 0) averages[k] = total / docs;
  }
  return averages;
}

void FieldLengths::init(const Xapian::Database& db) {
  it_ = db.valuestream_begin(kLengthsSlot);
  end_ = db.valuestream_end(kLengthsSlot);
  cached_for_ = 0;
  cached_ = {};
}

const FieldCounts& FieldLengths::at(Xapian::docid did) {
  if (did == cached_for_) return cached_;
  cached_for_ = did;
  cached_ = {};
  if (it_ == end_) return cached_;
  if (it_.get_docid() < did) it_.skip_to(did);
  if (it_ != end_ && it_.get_docid() == did) cached_ = decode_lengths(*it_);
  return cached_;
}

}  // namespace ostrel::search
