// A document's field lengths travel as one value: what is written reads back,
// and damaged bytes read as no lengths rather than wrong ones.
#include "search/field_stats.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::search {
namespace {

FieldCounts sample_lengths() {
  FieldCounts lengths{};
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    if (kFields[k].indexing == Indexing::Text) lengths[k] = static_cast<std::uint32_t>(k * 1000 + 7);
  }
  lengths[2] = UINT32_MAX;  // the largest count a field can hold
  return lengths;
}

TEST(FieldLengthValue, RoundTripsAndRefusesDamage) {
  const FieldCounts lengths = sample_lengths();
  const std::string encoded = encode_lengths(lengths);
  EXPECT_EQ(decode_lengths(encoded), lengths);

  // The first text field's count replaced by one past 32 bits (2^35).
  std::size_t first_end = 0;
  while (static_cast<unsigned char>(encoded[first_end]) & 0x80) ++first_end;
  const std::string too_big = std::string("\x80\x80\x80\x80\x80\x01") + encoded.substr(first_end + 1);
  const std::string damaged[] = {std::string(), encoded.substr(0, encoded.size() - 1), std::string(3, '\xff'),
                                 too_big};
  for (const auto& bytes : damaged) EXPECT_EQ(decode_lengths(bytes), FieldCounts{}) << bytes.size();
}

}  // namespace
}  // namespace ostrel::search
