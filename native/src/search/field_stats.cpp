#include "search/field_stats.hpp"

#include "search/varint.hpp"

namespace ostrel::search {

std::string encode_lengths(const FieldCounts& lengths) {
  std::string out;
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    if (kFields[k].indexing == Indexing::Text) put_varint(out, lengths[k]);
  }
  return out;
}

FieldCounts decode_lengths(std::string_view bytes) {
  FieldCounts lengths{};
  std::size_t at = 0;
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    if (kFields[k].indexing != Indexing::Text) continue;
    std::uint64_t v = 0;
    if (!get_varint(bytes, at, v) || v > UINT32_MAX) return FieldCounts{};
    lengths[k] = static_cast<std::uint32_t>(v);
  }
  return lengths;
}

std::string encode_totals(const LengthTotals& totals) {
  std::string out;
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    if (kFields[k].indexing == Indexing::Text) put_varint(out, static_cast<std::uint64_t>(std::max<std::int64_t>(0, totals[k])));
  }
  return out;
}

LengthTotals read_length_totals(const Xapian::Database& db) {
  LengthTotals totals{};
  const std::string bytes = db.get_metadata(std::string(kLengthTotalsKey));
  std::size_t at = 0;
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    if (kFields[k].indexing != Indexing::Text) continue;
    std::uint64_t v = 0;
    if (!get_varint(bytes, at, v)) return LengthTotals{};  // no totals yet
    totals[k] = static_cast<std::int64_t>(v);
  }
  return totals;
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
