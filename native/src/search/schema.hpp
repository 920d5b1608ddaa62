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
  std::string_view tokenizer;   // analyser name: "raw" or "default"
  char code;                    // the last byte of the field's terms (field_term)
  Xapian::valueno forward_slot; // the field's token ids in order (text fields only)
};

inline constexpr std::string_view kRawTokenizer = "raw";
inline constexpr std::string_view kDefaultTokenizer = "default";

// Schema order of the index: "id" first, then the ten searched fields.
inline constexpr std::array<FieldSpec, 11> kFields{{
    {"id", Indexing::Raw, kRawTokenizer, 'Q', Xapian::BAD_VALUENO},
    {"title", Indexing::Text, kDefaultTokenizer, 'A', 11},
    {"content", Indexing::Text, kDefaultTokenizer, 'B', 12},
    {"sentiment", Indexing::Text, kDefaultTokenizer, 'C', 13},
    {"summary", Indexing::Text, kDefaultTokenizer, 'D', 14},
    {"action_items", Indexing::Text, kDefaultTokenizer, 'E', 15},
    {"follow_up", Indexing::Text, kDefaultTokenizer, 'F', 16},
    {"arguments", Indexing::Text, kDefaultTokenizer, 'G', 17},
    {"related_topics", Indexing::Text, kDefaultTokenizer, 'H', 18},
    {"main_points", Indexing::Text, kDefaultTokenizer, 'I', 19},
    {"stories", Indexing::Text, kDefaultTokenizer, 'J', 20},
}};

// Every text field's token count of a document, in one value.
inline constexpr Xapian::valueno kLengthsSlot = 1;

// Bumped whenever the layout changes; an index written with another layout
// is recreated (it is a cache the interface refills).
inline constexpr std::string_view kSchemaVersion = "transcripts-6";
inline constexpr std::string_view kSchemaKey = "ostrel:schema";
// The sums of every text field's lengths over all documents, in one value.
inline constexpr std::string_view kLengthTotalsKey = "ostrel:lengths";

struct Schema {
  // The field of that name, or none.
  static std::optional<FieldSpec> find(std::string_view name);
};

// The Xapian term of a token in a text field: the token, then the field's
// code. Tokens never hold an upper-case ASCII letter, so the code is
// unambiguous, and the ten field terms of one word sit side by side in the
// term table: a query word's frequencies and lists come from one block
// instead of ten.
std::string field_term(const FieldSpec& field, std::string_view token);

}  // namespace ostrel::search
