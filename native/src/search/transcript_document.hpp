#pragma once
// The search document the interface sends to `add_transcripts`, its JSON
// reader (object or array form) and its stored form.
#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "core/args.hpp"

namespace ostrel::search {

struct TranscriptDocument {
  std::string id_str;
  std::string title_str;
  std::string content_str;
  std::string sentiment_str;
  std::string summary_str;
  std::string action_items_str;
  std::string follow_up_str;
  std::string arguments_str;
  std::string related_topics_str;
  std::string main_points_str;
  std::string stories_str;

  // The eleven values in field order, paired with the index field names.
  std::array<const std::string*, 11> values() const;
  bool operator==(const TranscriptDocument&) const = default;
};

// JSON keys of the object form, in field order.
extern const std::array<const char*, 11> kTranscriptKeys;

// `duplicates`: keys that the page's text gave twice, with pointers relative
// to the value read; a field named twice is refused.
Result<TranscriptDocument> read_transcript_document(const nlohmann::json& value,
                                                    const args::DuplicateKeys& duplicates = {});
// The "documents" argument: a list of documents. The error text is the reason.
Result<std::vector<TranscriptDocument>> read_transcript_documents(const nlohmann::json& documents,
                                                                  const args::DuplicateKeys& duplicates = {});

// The stored document as a `SearchResult`: field name to the list of its values.
nlohmann::json to_search_result(const TranscriptDocument& doc);

}  // namespace ostrel::search
