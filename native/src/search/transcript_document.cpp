/*
 * Reads transcript documents from JSON, either as an object keyed by kTranscriptKeys or as an
 * array of eleven strings in field order, and turns a document into a search result. slots,
 * values(), kTranscriptKeys and kFields all list the fields in the same order, so one index k
 * names the same field everywhere. Failures come back as Result errors whose text names the
 * offending type, length, duplicate or missing field.
 */
#include "search/transcript_document.hpp"

#include "core/args.hpp"
#include "search/schema.hpp"

namespace ostrel::search {

const std::array<const char*, 11> kTranscriptKeys = {
    "id_str",        "title_str",       "content_str",        "sentiment_str",   "summary_str", "action_items_str",
    "follow_up_str", "arguments_str",   "related_topics_str", "main_points_str", "stories_str"};

namespace {

constexpr const char* kStructExpectation = "struct Transcript";
constexpr const char* kLengthExpectation = "struct Transcript with 11 elements";

std::array<std::string*, 11> slots(TranscriptDocument& d) {
  return {&d.id_str,        &d.title_str,     &d.content_str,        &d.sentiment_str,   &d.summary_str, &d.action_items_str,
          &d.follow_up_str, &d.arguments_str, &d.related_topics_str, &d.main_points_str, &d.stories_str};
}

Error invalid_type(const nlohmann::json& v, const char* expected) {
  return make_error("invalid type: " + args::describe(v) + ", expected " + expected);
}

bool named_twice(const args::DuplicateKeys& duplicates, const char* key) {
  for (const auto& d : duplicates) {
    // Only duplicates at the level of the value being read count, meaning entries with an empty
    // object pointer. read_transcript_documents first narrows the list to each element.
    if (d.object.empty() && d.key == key) return true;
  }
  return false;
}

Result<TranscriptDocument> read_object(const nlohmann::json& v, const args::DuplicateKeys& duplicates) {
  TranscriptDocument doc;
  auto out = slots(doc);
  std::array<bool, 11> seen{};
  // Entries are visited in the object's key order; unknown keys are skipped
  // whatever their values, even when named twice.
  for (auto it = v.begin(); it != v.end(); ++it) {
    for (std::size_t k = 0; k < kTranscriptKeys.size(); ++k) {
      if (it.key() != kTranscriptKeys[k]) continue;
      // A duplicated known key is refused before its type is checked. For example, id_str given
      // twice with values 1 and "a" reports the duplicate, not the wrong type.
      if (named_twice(duplicates, kTranscriptKeys[k])) {
        return make_error(std::string("duplicate field `") + kTranscriptKeys[k] + "`");
      }
      if (!it.value().is_string()) return invalid_type(it.value(), "a string");
      *out[k] = it.value().get<std::string>();
      seen[k] = true;
    }
  }
  for (std::size_t k = 0; k < kTranscriptKeys.size(); ++k) {
    // When several fields are absent, the error names the first one in field order.
    if (!seen[k]) return make_error(std::string("missing field `") + kTranscriptKeys[k] + "`");
  }
  return doc;
}

Result<TranscriptDocument> read_array(const nlohmann::json& v) {
  TranscriptDocument doc;
  auto out = slots(doc);
  for (std::size_t k = 0; k < out.size(); ++k) {
    // If the array is too short, the error gives the count of elements present; a 9-element array
    // reports "invalid length 9".
    if (k >= v.size()) return make_error("invalid length " + std::to_string(k) + ", expected " + kLengthExpectation);
    if (!v[k].is_string()) return invalid_type(v[k], "a string");
    *out[k] = v[k].get<std::string>();
  }
  // Excess length is checked only after all eleven elements were read, so a wrong type among the
  // first eleven is reported first.
  if (v.size() > out.size()) {
    return make_error("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
  }
  return doc;
}

}  // namespace

std::array<const std::string*, 11> TranscriptDocument::values() const {
  return {&id_str,        &title_str,     &content_str,        &sentiment_str,   &summary_str, &action_items_str,
          &follow_up_str, &arguments_str, &related_topics_str, &main_points_str, &stories_str};
}

Result<TranscriptDocument> read_transcript_document(const nlohmann::json& value,
                                                    const args::DuplicateKeys& duplicates) {
  if (value.is_object()) return read_object(value, duplicates);
  if (value.is_array()) return read_array(value);
  return invalid_type(value, kStructExpectation);
}

Result<std::vector<TranscriptDocument>> read_transcript_documents(const nlohmann::json& documents,
                                                                  const args::DuplicateKeys& duplicates) {
  if (!documents.is_array()) return invalid_type(documents, "a sequence");
  std::vector<TranscriptDocument> docs;
  docs.reserve(documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i) {
    // Duplicates are narrowed to those under element i's pointer "/i", so read_object sees
    // pointers relative to that document.
    auto inside = args::duplicates_below(duplicates, "/" + std::to_string(i));
    docs.push_back(OSTREL_TRY(read_transcript_document(documents[i], inside)));
  }
  return docs;
}

nlohmann::json to_search_result(const TranscriptDocument& doc) {
  nlohmann::json out = nlohmann::json::object();  // keys sort alphabetically
  auto values = doc.values();
  for (std::size_t k = 0; k < kFields.size(); ++k) {
    // Each value becomes a one-element list. The object orders its keys by name, whatever the
    // order of kFields.
    out[std::string(kFields[k].name)] = nlohmann::json::array({*values[k]});
  }
  return out;
}

}  // namespace ostrel::search
