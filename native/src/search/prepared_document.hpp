#pragma once
// The part of indexing a document that needs no index: its fields analysed,
// its stored bytes compressed and its Xapian document holding the data, the
// key term and every field term with its count. Pure, so it runs on worker
// threads ahead of the writer; the writer adds what depends on the index
// (token numbers, and with them the token sequences) in call order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <xapian.h>

#include "search/analyzer.hpp"
#include "search/field_stats.hpp"
#include "search/token_dictionary.hpp"
#include "search/transcript_document.hpp"

namespace ostrel::search {

// A field's distinct words: the writer numbers each once, not once per
// occurrence, and finds it by the hash worked out here.
struct FieldWords {
  std::vector<std::uint32_t> first;  // a token holding each word, in term order
  std::vector<std::size_t> hashes;   // token_hash of each word
  std::vector<std::uint32_t> word;   // each token's word, an index into `first`
};

struct PreparedDocument {
  Xapian::Document xdoc;
  std::array<std::vector<Token>, 11> tokens;  // by schema index; the id field's stays empty
  std::array<FieldWords, 11> words;
  FieldCounts lengths{};
};

// Throws what the compressor or Xapian throw.
PreparedDocument prepare_document(const TranscriptDocument& doc);

}  // namespace ostrel::search
