#pragma once
// The transcript index's fields: how each is analysed, and where its terms
// and lengths live in a Xapian document.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <xapian.h>

namespace ostrel::search {

enum class Indexing { Raw, Text };

struct FieldSpec {
  std::string_view name;
  Indexing indexing;
  std::string_view tokenizer;  // analyser name: "raw" or "default"
  std::string_view prefix;     // term prefix in the Xapian document
  Xapian::valueno length_slot; // token count of the field (text fields only)
  Xapian::valueno forward_slot; // the field's tokens in order (text fields only)
};

inline constexpr std::string_view kRawTokenizer = "raw";
inline constexpr std::string_view kDefaultTokenizer = "default";

// Schema order of the index: "id" first, then the ten searched fields.
inline constexpr std::array<FieldSpec, 11> kFields{{
    {"id", Indexing::Raw, kRawTokenizer, "Q", Xapian::BAD_VALUENO, Xapian::BAD_VALUENO},
    {"title", Indexing::Text, kDefaultTokenizer, "XT", 1, 11},
    {"content", Indexing::Text, kDefaultTokenizer, "XC", 2, 12},
    {"sentiment", Indexing::Text, kDefaultTokenizer, "XSE", 3, 13},
    {"summary", Indexing::Text, kDefaultTokenizer, "XSU", 4, 14},
    {"action_items", Indexing::Text, kDefaultTokenizer, "XAI", 5, 15},
    {"follow_up", Indexing::Text, kDefaultTokenizer, "XFU", 6, 16},
    {"arguments", Indexing::Text, kDefaultTokenizer, "XAR", 7, 17},
    {"related_topics", Indexing::Text, kDefaultTokenizer, "XRT", 8, 18},
    {"main_points", Indexing::Text, kDefaultTokenizer, "XMP", 9, 19},
    {"stories", Indexing::Text, kDefaultTokenizer, "XST", 10, 20},
}};

// Bumped whenever the layout above changes; an index written with another
// layout is recreated (it is a cache the interface refills).
inline constexpr std::string_view kSchemaVersion = "transcripts-3";
inline constexpr std::string_view kSchemaKey = "ostrel:schema";

struct Schema {
  // The field of that name, or none.
  static std::optional<FieldSpec> find(std::string_view name);
};

// Metadata key holding the sum of a text field's lengths over all documents.
std::string length_total_key(std::string_view field);

// The Xapian term of a token in a text field.
std::string field_term(const FieldSpec& field, std::string_view token);

}  // namespace ostrel::search
