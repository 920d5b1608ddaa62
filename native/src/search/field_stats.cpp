#include "search/field_stats.hpp"

namespace ostrel::search {

std::string encode_length(std::uint32_t length) {
  std::string out(4, '\0');
  for (int i = 3; i >= 0; --i) {
    out[i] = static_cast<char>(length & 0xFF);
    length >>= 8;
  }
  return out;
}

std::uint32_t decode_length(const std::string& bytes) {
  std::uint32_t v = 0;
  for (unsigned char c : bytes) v = (v << 8) | c;
  return v;
}

FieldAverages field_averages(const Xapian::Database& db) {
  FieldAverages averages;
  averages.fill(1.0);
  double docs = db.get_doccount();
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    if (kFields[k].indexing != Indexing::Text) continue;
    double total = 0;
    try {
      total = std::stod(db.get_metadata(length_total_key(kFields[k].name)));
    } catch (const std::exception&) {
      total = 0;  // no total yet: every length counts as average
    }
    if (docs > 0 && total > 0) averages[k] = total / docs;
  }
  return averages;
}

void FieldLengths::init(const Xapian::Database& db, const FieldSpec& field) {
  it_ = db.valuestream_begin(field.length_slot);
  end_ = db.valuestream_end(field.length_slot);
}

std::uint32_t FieldLengths::at(Xapian::docid did) {
  if (it_ == end_) return 0;
  if (it_.get_docid() < did) it_.skip_to(did);
  if (it_ == end_ || it_.get_docid() != did) return 0;
  return decode_length(*it_);
}

}  // namespace ostrel::search
