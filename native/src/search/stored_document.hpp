#pragma once
// A document as the index stores it: its eleven values in field order, each
// as a byte count and the bytes, compressed. Turned into a `SearchResult`
// directly, which is several times cheaper than parsing stored JSON for
// every hit.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "search/transcript_document.hpp"

namespace ostrel::search {

// Text that is not valid UTF-8 (never from the page, whose JSON is checked)
// is stored repaired, as the JSON writer would show it.
std::string encode_stored(const TranscriptDocument& doc);
// The `SearchResult` of stored bytes: field name to the list of its value.
Result<nlohmann::json> stored_search_result(std::string_view data);
// The stored id, without building the rest.
std::optional<std::string> stored_id(std::string_view data);

}  // namespace ostrel::search
