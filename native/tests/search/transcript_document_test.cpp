/*
 * Tests how a JSON list of transcripts becomes TranscriptDocuments. Each entry may be an object
 * keyed by kTranscriptKeys, or an array of values in that key order. Extra object keys are
 * ignored, and every error comes back as text in a fixed wording. A duplicate-key report is a pair
 * of a JSON-pointer location and a key. It refuses a document only when the key is a transcript
 * field and the location is that document itself. to_search_result must map each field to a
 * one-element list, with the keys written in sorted order.
 */
#include "search/transcript_document.hpp"

#include <gtest/gtest.h>

namespace ostrel::search {
namespace {

using nlohmann::json;

json full_object() {
  json o = json::object();
  // Each value names its own key, so a field read into the wrong member shows up as a mismatch.
  for (const char* key : kTranscriptKeys) o[key] = std::string("v-") + key;
  return o;
}

json full_array() {
  json a = json::array();
  // The values are pushed in kTranscriptKeys order, so this array must read back equal to the
  // document from full_object.
  for (const char* key : kTranscriptKeys) a.push_back(std::string("v-") + key);
  return a;
}

TEST(ReadTranscriptDocuments, AcceptsObjectAndArrayFormsAlike) {
  json extra = full_object();
  extra["speaker"] = 42;  // other keys are ignored whatever their values
  auto docs = read_transcript_documents(json::array({full_object(), full_array(), extra}));
  ASSERT_TRUE(docs.ok()) << docs.error();
  ASSERT_EQ(docs->size(), 3u);
  EXPECT_EQ((*docs)[0].id_str, "v-id_str");
  EXPECT_EQ((*docs)[0].stories_str, "v-stories_str");
  EXPECT_EQ((*docs)[0], (*docs)[1]);
  EXPECT_EQ((*docs)[0], (*docs)[2]);
}

TEST(ReadTranscriptDocuments, EmptyListIsFine) {
  auto docs = read_transcript_documents(json::array());
  ASSERT_TRUE(docs.ok());
  EXPECT_TRUE(docs->empty());
}

// The page's text may give a key twice; the parsed object keeps the last, and
// the bridge names the repeats. A field named twice is refused; another key
// named twice is ignored like any other key.
TEST(ReadTranscriptDocuments, AFieldNamedTwiceIsRefused) {
  const json docs = json::array({full_object(), full_object()});
  auto refused = read_transcript_documents(docs, {{"/1", "stories_str"}, {"/0", "speaker"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "duplicate field `stories_str`");
  // Three reports are accepted: a key that is not a field, a field repeated inside a nested value
  // rather than in a document, and a location past the two documents.
  EXPECT_TRUE(read_transcript_documents(docs, {{"/0", "speaker"}, {"/0/x", "id_str"}, {"/10", "id_str"}}).ok());
  // For a single document, the location of the document itself is the empty pointer.
  auto first = read_transcript_document(full_object(), {{"", "id_str"}});
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "duplicate field `id_str`");
}

struct ReaderErrorCase {
  const char* name;
  json documents;
  std::string error;
};
void PrintTo(const ReaderErrorCase& c, std::ostream* os) { *os << c.name; }

class ReaderErrors : public ::testing::TestWithParam<ReaderErrorCase> {};

TEST_P(ReaderErrors, RefusesWithTheReadersText) {
  auto docs = read_transcript_documents(GetParam().documents);
  ASSERT_FALSE(docs.ok());
  EXPECT_EQ(docs.error(), GetParam().error);
}

json without(const char* key) {
  json o = full_object();
  o.erase(key);
  return o;
}

json with(const char* key, json value) {
  json o = full_object();
  o[key] = std::move(value);
  return o;
}

json array_of(std::size_t n) {
  json a = json::array();
  for (std::size_t i = 0; i < n; ++i) a.push_back("x");
  return a;
}

// The two length errors are worded differently. Too few elements names the 11 the struct wants;
// too many only says that fewer are expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderErrors,
    ::testing::Values(
        ReaderErrorCase{"missing_stories", json::array({without("stories_str")}), "missing field `stories_str`"},
        ReaderErrorCase{"number_value", json::array({with("title_str", 5)}), "invalid type: integer `5`, expected a string"},
        ReaderErrorCase{"null_value", json::array({with("content_str", nullptr)}), "invalid type: null, expected a string"},
        ReaderErrorCase{"short_array", json::array({array_of(3)}),
                        "invalid length 3, expected struct Transcript with 11 elements"},
        ReaderErrorCase{"long_array", json::array({array_of(12)}), "invalid length 12, expected fewer elements in array"},
        ReaderErrorCase{"array_with_number", json::array({json::array({"a", 1})}),
                        "invalid type: integer `1`, expected a string"},
        ReaderErrorCase{"string_document", json::array({"doc"}), "invalid type: string \"doc\", expected struct Transcript"},
        ReaderErrorCase{"not_a_list", full_object(), "invalid type: map, expected a sequence"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToSearchResult, MapsEveryFieldToAOneValueListAlphabetically) {
  auto doc = read_transcript_document(full_object());
  ASSERT_TRUE(doc.ok());
  json r = to_search_result(*doc);
  // dump writes object keys in sorted order, so the first 60 characters show action_items leading
  // and its value wrapped in a list. Keys lose their _str suffix, as id_str becomes id.
  EXPECT_EQ(r.dump().substr(0, 60), R"({"action_items":["v-action_items_str"],"arguments":["v-argum)");
  EXPECT_EQ(r["id"], json::array({"v-id_str"}));
  EXPECT_EQ(r.size(), 11u);
}

}  // namespace
}  // namespace ostrel::search
