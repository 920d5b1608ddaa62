/*
 * Checks that a document encoded for storage reads back as the same search result and id that the
 * document maps to directly. The cases are empty fields, plain text, non-ASCII text with control
 * characters, and a long text. Invalid UTF-8 must be stored in the replaced form the JSON writer
 * produces. Empty, truncated, corrupted or plain-JSON bytes must be refused by both readers.
 */
#include "search/stored_document.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::search {
namespace {

TranscriptDocument doc_with(std::string id, std::string content) {
  TranscriptDocument d;
  d.id_str = std::move(id);
  d.title_str = "Budget review";
  d.content_str = std::move(content);
  d.stories_str = "a story";
  return d;
}

struct StoredCase {
  const char* name;
  TranscriptDocument doc;
};
// Lets gtest print a case by its name instead of dumping the whole document.
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredDocument : public ::testing::TestWithParam<StoredCase> {};

// What a hit shows is what was indexed, field by field.
TEST_P(StoredDocument, ReadsBackAsItsSearchResult) {
  const auto& d = GetParam().doc;
  const std::string stored = encode_stored(d);
  auto hit = stored_search_result(stored);
  ASSERT_TRUE(hit.ok()) << hit.error();
  EXPECT_EQ(*hit, to_search_result(d));
  EXPECT_EQ(stored_id(stored), d.id_str);
}

std::string long_text() {
  std::string s;
  // 20000 words drawn from a vocabulary of 300, with every thirteenth word ending a sentence and a
  // line. The result repeats heavily and runs to roughly 150 KB.
  for (int i = 0; i < 20000; ++i) s += "word" + std::to_string(i % 300) + (i % 13 ? " " : ".\n");
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, StoredDocument,
    ::testing::Values(StoredCase{"empty_fields", TranscriptDocument{}},
                      StoredCase{"plain", doc_with("/rec/a.mp3", "we went through the budget")},
                      StoredCase{"unicode_and_controls", doc_with("/rec/ü\n.mp3", "会议 \"quoted\" \\ tab\t nul\x01")},
                      StoredCase{"long", doc_with("/rec/long.mp3", long_text())}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoredDocumentRepair, InvalidUtf8IsStoredAsTheJsonWriterShowsIt) {
  auto hit = stored_search_result(encode_stored(doc_with("/rec/a.mp3", "caf\xC3")));
  ASSERT_TRUE(hit.ok());
  EXPECT_EQ((*hit)["content"][0], "caf\xEF\xBF\xBD");
}

// Damaged bytes are an error, never a crash or a wrong document.
TEST(StoredDocumentRepair, DamagedBytesAreRefused) {
  const std::string good = encode_stored(doc_with("/rec/a.mp3", "budget"));
  // The last case is well-formed JSON that even carries an id. It must still be refused, together
  // with the empty, truncated and corrupted encodings.
  for (const std::string& bad : {std::string(), std::string("\x01"), good.substr(0, good.size() / 2),
                                 std::string(1, good[0]) + std::string(40, '\xff'),
                                 std::string("{\"id\":[\"/rec/a.mp3\"]}")}) {
    EXPECT_FALSE(stored_search_result(bad).ok());
    EXPECT_FALSE(stored_id(bad).has_value());
  }
}

}  // namespace
}  // namespace ostrel::search
