/*
 * Drives the search engine end to end through the IndexTest fixture's add, search and ids helpers
 * over a temporary index directory. The tests check three things: the report text gathered in
 * out_, the JSON hits, and, through Xapian directly, the stub, the generation's compacted and
 * recent databases and their metadata. They cover upserts, keep-only replacement, hit limits,
 * writer exclusion, searches running beside a BackgroundWriter, the compaction policy, recovery
 * from damaged or foreign directories, and queries with odd input.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xapian.h>

#include <fstream>
#include <functional>

#include "background_writer.hpp"
#include "search/analyzer.hpp"
#include "search/field_stats.hpp"
#include "search/index_layout.hpp"
#include "search/schema.hpp"
#include "search/token_dictionary.hpp"
#include "search_fixture.hpp"

namespace ostrel::search {
namespace {

using testing_support::IndexTest;
using testing_support::make_doc;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

using Engine = IndexTest;

// An empty batch still reports "Added 0 documents", and a directory holding no index yet answers
// an empty JSON array rather than an error.
TEST_F(Engine, EmptyBatchAndFreshIndexAnswerNothing) {
  EXPECT_EQ(add({}), "Added 0 documents");
  EXPECT_EQ(search("anything"), nlohmann::json::array());
}

// The hit must equal to_search_result of the input, so every field, stories_str included, comes
// back as a one-element list. The report shows that the first write of an id finds no existing
// document.
TEST_F(Engine, StoredHitHasEveryFieldAsOneValueList) {
  auto d = make_doc("/rec/a.mp3", "Budget review", "we went through the budget");
  d.stories_str = "a story";
  EXPECT_EQ(add({d}), "Added 1 documents");
  EXPECT_EQ(out_.str(), "Adding doc /rec/a.mp3\nNo existing doc '/rec/a.mp3'\n");
  auto hits = search("budget");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], to_search_result(d));
}

// The second add logs the stored result as JSON before deleting it. Because "alpha" then finds
// nothing, the old copy's terms are gone, not merely outranked.
TEST_F(Engine, UpsertReplacesInsteadOfDuplicating) {
  add({make_doc("/rec/a.mp3", "Old title", "alpha")});
  EXPECT_EQ(add({make_doc("/rec/a.mp3", "New title", "beta")}), "Added 1 documents");
  EXPECT_THAT(out_.str(), HasSubstr("Existing result {\"action_items\":[\"\"],"));
  EXPECT_THAT(out_.str(), HasSubstr("\"title\":[\"Old title\"]}\nDeleting doc '/rec/a.mp3'\n"));
  EXPECT_TRUE(search("alpha").empty());
  auto hits = search("beta title");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["title"][0], "New title");
}

// Ids come from the page: a line break in one cannot forge a report line.
TEST_F(Engine, ReportLinesEscapeControlCharactersOfTheId) {
  // The raw id holds a newline, a carriage return, an escape sequence and DEL. `shown` is how each
  // must appear in the report: \n and \r as named escapes, the others as \x hex.
  const std::string id = "/rec/a.mp3\nAdding doc /forged\r\x1b[2J\x7f";
  const std::string shown = "/rec/a.mp3\\nAdding doc /forged\\r\\x1b[2J\\x7f";
  add({make_doc(id, "first")});
  EXPECT_EQ(out_.str(), "Adding doc " + shown + "\nNo existing doc '" + shown + "'\n");
  add({make_doc(id, "second")});
  const std::string replaced = out_.str();
  // rfind at position 0 checks that the report starts with the escaped Adding line.
  EXPECT_EQ(replaced.rfind("Adding doc " + shown + "\nExisting result {", 0), 0u) << replaced;
  EXPECT_THAT(replaced, HasSubstr("}\nDeleting doc '" + shown + "'\n"));
  // Exactly three newlines means only the Adding, Existing result and Deleting lines were written,
  // so no extra line was forged from the id.
  EXPECT_EQ(std::count(replaced.begin(), replaced.end(), '\n'), 3);
  EXPECT_EQ(replaced.find_first_of("\r\x1b"), std::string::npos) << replaced;
  auto hits = search("second");
  ASSERT_EQ(hits.size(), 1u);
  // Escaping applies to the report only; the hit returns the id byte for byte.
  EXPECT_EQ(hits[0]["id"][0], id);  // stored unchanged
}

// The id is unknown before this call, so neither copy replaces the other and both are searchable.
TEST_F(Engine, SameNewIdTwiceInOneCallKeepsBoth) {
  add({make_doc("/rec/a.mp3", "first"), make_doc("/rec/a.mp3", "second")});
  EXPECT_EQ(search("first second").size(), 2u);
}

// Here the id exists before the call, so both copies act as upserts of it and only "second"
// remains; "zero" and "first" match nothing.
TEST_F(Engine, SameKnownIdTwiceInOneCallKeepsOnlyTheLast) {
  add({make_doc("/rec/a.mp3", "zero")});
  add({make_doc("/rec/a.mp3", "first"), make_doc("/rec/a.mp3", "second")});
  EXPECT_THAT(ids("zero first second"), ElementsAre("/rec/a.mp3"));
  EXPECT_EQ(search("second").size(), 1u);
}

// Documents are prepared on worker threads, yet the writer takes them in
// call order: over a call longer than the workers may run ahead, the last
// write of each known id wins, and new tokens are numbered by first
// appearance.
TEST_F(Engine, LongCallResolvesUpsertsAndNumbersTokensInCallOrder) {
  add({make_doc("/rec/0", "zero"), make_doc("/rec/1", "one"), make_doc("/rec/2", "two")});
  // The 300 documents cycle through three ids by i % 3, so each id is written 100 times and the
  // last writes are i = 297, 298 and 299.
  constexpr int kDocs = 300;
  std::vector<TranscriptDocument> docs;
  for (int i = 0; i < kDocs; ++i) {
    docs.push_back(make_doc("/rec/" + std::to_string(i % 3), "version" + std::to_string(i), "fresh" + std::to_string(i)));
  }
  add(docs);
  EXPECT_THAT(ids("version297 version298 version299"), UnorderedElementsAre("/rec/0", "/rec/1", "/rec/2"));
  for (const auto& hit : search("version297 version298 version299")) {
    // substr(7) strips "version" to recover i; for example "version298" gives 298, which must
    // belong to "/rec/1" with content "fresh298".
    const int i = std::stoi(hit["title"][0].get<std::string>().substr(7));
    EXPECT_EQ("/rec/" + std::to_string(i % 3), hit["id"][0]) << hit["title"][0];
    EXPECT_EQ(hit["content"][0], "fresh" + std::to_string(i));
  }
  // version296 went to "/rec/2" and was overwritten by version299, and "zero" was overwritten
  // within the first ids, so neither may match.
  EXPECT_TRUE(search("version296 zero").empty());
  Xapian::Database db(dir_.string());
  EXPECT_EQ(db.get_doccount(), 3u);
  // Each database of the generation holds the numbers of its own documents' tokens.
  const auto generation = current_generation(dir_);
  ASSERT_TRUE(generation);
  const Xapian::Database compacted(generation->path.string()), recent(generation->recent.string());
  std::uint32_t last = 0;
  for (int i = 0; i < kDocs; ++i) {
    const std::string token = "fresh" + std::to_string(i);
    // The number found for each "freshN" must rise strictly with N. This is what shows that tokens
    // are numbered in call order even though documents are prepared in parallel.
    const std::uint32_t n = std::max(token_number(compacted, token), token_number(recent, token));
    EXPECT_GT(n, last) << "fresh" << i;
    last = n;
  }
}

// Ids compare by exact bytes: the second add upserts only "/rec/a.mp3", so two documents remain.
TEST_F(Engine, IdsDifferingInCaseAreDifferentDocuments) {
  add({make_doc("/rec/A.mp3", "meeting"), make_doc("/rec/a.mp3", "meeting")});
  add({make_doc("/rec/a.mp3", "meeting")});
  EXPECT_THAT(ids("meeting"), UnorderedElementsAre("/rec/A.mp3", "/rec/a.mp3"));
}

// The id is stored with the hit, but the words in it are not indexed for search.
TEST_F(Engine, IdWordsAreNotSearched) {
  add({make_doc("/rec/zebra.mp3", "meeting")});
  EXPECT_TRUE(search("zebra").empty());
}

// The 300-character directory pushes both ids past the term limit. Upsert must still find exactly
// the one to replace: one.mp3 is deleted and rewritten, and two.mp3 is untouched.
TEST_F(Engine, LongIdsBeyondTheTermLimitIndexAndUpsert) {
  std::string base = "/home/user/" + std::string(300, 'd');
  add({make_doc(base + "/one.mp3", "alpha"), make_doc(base + "/two.mp3", "alpha")});
  add({make_doc(base + "/one.mp3", "beta")});
  EXPECT_THAT(out_.str(), HasSubstr("Deleting doc '" + base + "/one.mp3'"));
  EXPECT_THAT(ids("alpha"), ElementsAre(base + "/two.mp3"));
  EXPECT_THAT(ids("beta"), ElementsAre(base + "/one.mp3"));
}

// A library replaced as a whole: one call keeps only the ids it names, in
// both databases of a generation and for hashed long ids alike, and the
// call's documents go in after; the field totals follow.
TEST_F(Engine, KeepOnlyRemovesEveryOtherIdBeforeTheCallsDocuments) {
  // Both long ids share the same 300-byte prefix and differ only after it, so they cannot be told
  // apart by a prefix alone.
  const std::string long_id = "/home/user/" + std::string(300, 'd') + "/gone.mp3";
  const std::string long_kept = "/home/user/" + std::string(300, 'd') + "/kept.mp3";
  add({make_doc("/rec/gone.mp3", "budget"), make_doc(long_id, "budget"), make_doc("/rec/kept.mp3", "budget"),
       make_doc(long_kept, "budget")});
  policy_ = testing_support::kAlwaysCompact;  // the four move to the compacted database
  add({make_doc("/rec/recent.mp3", "budget")});
  policy_ = {};

  out_.str("");
  // The keep list names kept.mp3, long_kept and new.mp3, the last not yet indexed. gone.mp3,
  // long_id and recent.mp3 are removed (the "removing 3"), then kept.mp3 is upserted as "budget
  // again".
  auto kept = add_transcripts({make_doc("/rec/new.mp3", "budget"), make_doc("/rec/kept.mp3", "budget again")}, dir_,
                              out_, policy_, std::vector<std::string>{"/rec/kept.mp3", long_kept, "/rec/new.mp3"});
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(*kept, "Added 2 documents");
  EXPECT_THAT(out_.str(), HasSubstr("Keeping 3 ids, removing 3\n"));
  EXPECT_THAT(ids("budget"), UnorderedElementsAre("/rec/kept.mp3", long_kept, "/rec/new.mp3"));
  EXPECT_THAT(ids("again"), ElementsAre("/rec/kept.mp3"));
  Xapian::Database db(dir_.string());
  // The three left are new.mp3, long_kept and the replaced kept.mp3.
  EXPECT_EQ(db.get_doccount(), 3u);
  EXPECT_EQ(read_length_totals(db)[1], 4);  // title: "budget" ×2, "budget again"

  // Keeping nothing empties the index; a fresh index has nothing to remove.
  out_.str("");
  // An empty keep list with no documents removes everything from the index.
  ASSERT_TRUE(add_transcripts({}, dir_, out_, policy_, std::vector<std::string>{}).ok());
  EXPECT_TRUE(search("budget").empty());
  // A directory with no index, given a keep list naming an absent id, must still succeed.
  ASSERT_TRUE(add_transcripts({}, root_ / "fresh", out_, policy_, std::vector<std::string>{"/rec/x.mp3"}).ok());
}

TEST_F(Engine, LimitBoundsTheHits) {
  std::vector<TranscriptDocument> docs;
  for (int i = 0; i < 5; ++i) docs.push_back(make_doc("/rec/" + std::to_string(i), "weekly sync"));
  add(docs);
  EXPECT_EQ(search("weekly", 3).size(), 3u);
  EXPECT_EQ(search("weekly", 100).size(), 5u);
  // UINT64_MAX must not overflow anywhere along the way; it simply returns all five hits.
  EXPECT_EQ(search("weekly", UINT64_MAX).size(), 5u);
  // A limit of 0 returns no hits rather than being read as "no limit".
  EXPECT_TRUE(search("weekly", 0).empty());
}

// holder keeps a SearchEngine open with an uncommitted document. add_transcripts cannot open its
// own engine and fails with this fixed message, while searches still read the index.
TEST_F(Engine, HeldWriterRefusesAnIndexRunButNotASearch) {
  add({make_doc("/rec/a.mp3", "budget")});
  auto holder = SearchEngine::open(dir_);
  ASSERT_TRUE(holder.ok()) << holder.error();
  std::ostringstream out;
  ASSERT_TRUE((*holder)->add_document_from_struct(make_doc("/rec/pending.mp3", "budget"), out).ok());
  auto added = add_transcripts({make_doc("/rec/b.mp3", "budget")}, dir_, out_);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error(), "Could not create search engine");
  // A search reads the last commit: the held writer's pending work is not in it.
  EXPECT_THAT(ids("budget"), ElementsAre("/rec/a.mp3"));
  ASSERT_TRUE((*holder)->commit().ok());
  EXPECT_THAT(ids("budget"), ElementsAre("/rec/a.mp3", "/rec/pending.mp3"));
  // Releasing the held engine frees the index, so the next run can open a writer and adds b.mp3.
  holder->reset();
  add({make_doc("/rec/b.mp3", "budget")});
  EXPECT_EQ(ids("budget").size(), 3u);
}

// Searches while index runs commit batch after batch (and compact, when the
// policy says so): every search answers, and sees whole batches only, never
// fewer than the one before.
using IndexRun = testing_support::CompactionTest;

// Every batch adds 25 documents on top of the first one, so any whole-batch view has 1 + 25k hits;
// (seen - 1) % kPerBatch must be 0.
TEST_P(IndexRun, SearchesDuringItSeeWholeCommits) {
  add({make_doc("/rec/first.mp3", "budget")});
  constexpr int kBatches = 12, kPerBatch = 25;
  testing_support::BackgroundWriter writer(
      dir_, kBatches,
      [](int b) { return testing_support::budget_batch(b, kPerBatch, "the budget of batch " + std::to_string(b)); },
      [this](int) { return policy_; });
  std::size_t last = 1;
  int searches = 0;
  // The loop polls until the writer thread sets done_. Each search is asserted to succeed, so a
  // failure while a batch commits or compacts stops the test.
  while (!writer.done()) {
    auto r = search_transcripts("budget", 10000, dir_);
    ASSERT_TRUE(r.ok()) << r.error();
    const std::size_t seen = r->size();
    EXPECT_EQ((seen - 1) % kPerBatch, 0u) << seen;
    EXPECT_GE(seen, last);
    last = seen;
    ++searches;
  }
  EXPECT_EQ(writer.finish(), "");
  // Fails if the writer finished before the first poll, since the loop would then have checked
  // nothing.
  EXPECT_GT(searches, 0);
  EXPECT_EQ(search("budget", 10000).size(), 1u + kBatches * kPerBatch);
}

// One call longer than a batch: searches meanwhile see it a batch at a time.
TEST_P(IndexRun, OneLongCallIsCommittedABatchAtATime) {
  add({make_doc("/rec/first.mp3", "budget")});
  // 2 * kCommitEvery + 37 documents make one call span two full commit batches and a partial one.
  // Searches may see only multiples of kCommitEvery, or the whole total.
  const std::size_t total = 2 * kCommitEvery + 37;
  std::vector<TranscriptDocument> docs;
  for (std::size_t k = 0; k < total; ++k) docs.push_back(make_doc("/rec/long-" + std::to_string(k), "budget"));
  // New documents are committed to the generation's recent database.
  auto recent_revision = [&] { return Xapian::Database(current_generation(dir_)->recent.string()).get_revision(); };
  // The recent database's revision before the long call is the baseline; each commit to it raises
  // the revision by one.
  const auto revision = recent_revision();
  testing_support::BackgroundWriter writer(
      dir_, 1, [&](int) { return docs; }, [this](int) { return policy_; });
  while (!writer.done()) {
    auto r = search_transcripts("budget", 10000, dir_);
    ASSERT_TRUE(r.ok()) << r.error();
    const std::size_t seen = r->size() - 1;
    EXPECT_TRUE(seen % kCommitEvery == 0 || seen == total) << seen;
  }
  EXPECT_EQ(writer.finish(), "");
  EXPECT_EQ(search("budget", 10000).size(), 1u + total);
  if (policy_.min_documents != 0) {  // compaction starts a generation of its own
    EXPECT_EQ(recent_revision(), revision + 3);  // two whole batches and the rest
  }
}

// The name lambda shows kAlwaysCompact has min_documents 0, so the branch further up that checks
// min_documents != 0 runs only for kNeverCompact.
INSTANTIATE_TEST_SUITE_P(Compaction, IndexRun,
                         ::testing::Values(testing_support::kNeverCompact, testing_support::kAlwaysCompact),
                         [](const auto& info) { return info.param.min_documents == 0 ? "always" : "never"; });

// Compaction moves the index into its next generation and drops the old
// one; documents, statistics and later upserts carry on as before.
TEST_F(Engine, CompactionKeepsEverythingAndLeavesOneGeneration) {
  // Two documents are indexed, then one compacting add of c.mp3. The generation number must rise
  // by one, the old generation's directory must be gone, and the same query must give identical
  // JSON.
  add({make_doc("/rec/a.mp3", "budget review", "quarterly budget"), make_doc("/rec/b.mp3", "budget")});
  const auto before = search("quarterly budget");
  const auto first = current_generation(dir_);
  ASSERT_TRUE(first);
  policy_ = testing_support::kAlwaysCompact;
  add({make_doc("/rec/c.mp3", "other")});
  const auto second = current_generation(dir_);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->number, first->number + 1);
  EXPECT_FALSE(std::filesystem::exists(first->path));
  EXPECT_EQ(search("quarterly budget"), before);
  // a.mp3 now lives in the compacted database; the upsert must still remove its "budget" terms
  // there.
  add({make_doc("/rec/a.mp3", "replaced")});
  EXPECT_THAT(ids("budget"), ElementsAre("/rec/b.mp3"));
  EXPECT_THAT(ids("replaced other"), UnorderedElementsAre("/rec/a.mp3", "/rec/c.mp3"));
  Xapian::Database db(dir_.string());  // plain Xapian follows the stub too
  EXPECT_EQ(db.get_doccount(), 3u);
  // Listing the directory proves compaction left no old generation or stray file behind.
  std::vector<std::filesystem::path> entries(std::filesystem::directory_iterator(dir_), {});
  const auto last = current_generation(dir_);
  ASSERT_TRUE(last);
  // The stub and one generation, its two databases.
  EXPECT_THAT(entries, UnorderedElementsAre(dir_ / "XAPIANDB", last->path, last->recent));
}

// calls and compacted_after run in parallel: entry i gives the size of call i and whether that
// call started a new generation.
struct PolicyCase {
  const char* name;
  std::vector<int> calls;            // documents per add_transcripts call
  std::vector<bool> compacted_after;  // per call
};
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.name; }

class Compaction : public IndexTest, public ::testing::WithParamInterface<PolicyCase> {};

// When an index run compacts: once `min_documents` were written since the
// last compaction and they are `share` of the documents it left, or when the
// call itself wrote `large_call` documents.
TEST_P(Compaction, FollowsThePolicy) {
  // Read as min_documents 4, share 0.5, large_call 10, which fits every case traced below.
  policy_ = CompactionPolicy{4, 0.5, 10};
  int next_id = 0;
  for (std::size_t i = 0; i < GetParam().calls.size(); ++i) {
    const auto before = current_generation(dir_);
    std::vector<TranscriptDocument> docs;
    // next_id keeps rising across calls, so every document is new and the final count equals
    // next_id.
    for (int k = 0; k < GetParam().calls[i]; ++k) docs.push_back(make_doc("/rec/" + std::to_string(next_id++), "budget"));
    add(docs);
    const auto after = current_generation(dir_);
    ASSERT_TRUE(after);
    const std::uint64_t was = before ? before->number : 1;  // a fresh index starts at generation 1
    EXPECT_EQ(after->number != was, GetParam().compacted_after[i]) << "call " << i;
  }
  EXPECT_EQ(ids("budget", 1000).size(), static_cast<std::size_t>(next_id));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Compaction,
    ::testing::Values(PolicyCase{"single_saves_wait_for_the_minimum", {1, 1, 1, 1, 1}, {false, false, false, true, false}},
                      PolicyCase{"then_for_their_share", {8, 3, 3, 2}, {true, false, true, false}},
                      PolicyCase{"a_large_call_always_compacts", {40, 9, 10}, {true, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// make fills the empty index directory with the broken contents before the test runs.
struct BrokenLayout {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
};
void PrintTo(const BrokenLayout& c, std::ostream* os) { *os << c.name; }

class BrokenIndex : public IndexTest, public ::testing::WithParamInterface<BrokenLayout> {};

// Whatever the directory holds, a search answers (empty) and the next
// index run starts the index afresh.
TEST_P(BrokenIndex, ReadsAsEmptyAndIsRebuilt) {
  // The directory is created first because each layout writes files into it directly.
  std::filesystem::create_directories(dir_);
  GetParam().make(dir_);
  EXPECT_TRUE(search("budget").empty());
  add({make_doc("/rec/a.mp3", "budget")});
  EXPECT_THAT(ids("budget"), ElementsAre("/rec/a.mp3"));
  add({make_doc("/rec/b.mp3", "budget")});
  EXPECT_EQ(ids("budget").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BrokenIndex,
    ::testing::Values(
        BrokenLayout{"stub_naming_a_missing_generation",
                     [](const std::filesystem::path& d) { std::ofstream(d / "XAPIANDB") << "glass gen-7\n"; }},
        BrokenLayout{"stub_of_garbage", [](const std::filesystem::path& d) { std::ofstream(d / "XAPIANDB") << "\x01\x02"; }},
        BrokenLayout{"generation_of_garbage",
                     [](const std::filesystem::path& d) {
                       std::filesystem::create_directories(d / "gen-1");
                       std::ofstream(d / "gen-1" / "iamglass") << "garbage";
                       std::ofstream(d / "XAPIANDB") << "glass gen-1\n";
                     }},
        // An index of the previous format, in the current layout.
        BrokenLayout{"generation_of_an_older_format",
                     [](const std::filesystem::path& d) {
                       // gen-1 is a real Xapian database carrying the schema value "transcripts-3"
                       // and a document matching "budget". The search must still be empty, so a
                       // database whose schema does not match is not read.
                       Xapian::WritableDatabase old((d / "gen-1").string(), Xapian::DB_CREATE_OR_OPEN);
                       old.set_metadata("ostrel:schema", "transcripts-3");
                       Xapian::Document doc;
                       doc.set_data("{\"id\":[\"/rec/old.mp3\"]}");
                       doc.add_term("XTbudget");
                       old.add_document(doc);
                       old.commit();
                       std::ofstream(d / "XAPIANDB") << "glass gen-1\n";
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Engine, EngineReleasedWithoutCommitKeepsThePreviousState) {
  add({make_doc("/rec/a.mp3", "kept")});
  {
    auto engine = SearchEngine::open(dir_);
    ASSERT_TRUE(engine.ok());
    std::ostringstream out;
    ASSERT_TRUE((*engine)->add_document_from_struct(make_doc("/rec/b.mp3", "dropped"), out).ok());
    ASSERT_TRUE((*engine)->add_document_from_struct(make_doc("/rec/a.mp3", "replaced"), out).ok());
  }
  EXPECT_TRUE(search("dropped replaced").empty());
  EXPECT_THAT(ids("kept"), ElementsAre("/rec/a.mp3"));
}

// a.mp3 is replaced twice in one call. Totals must subtract each replaced title's length: "four" +
// "seven" gives 2, not 6.
TEST_F(Engine, FieldLengthTotalsFollowReplacements) {
  add({make_doc("/rec/a.mp3", "one two three"), make_doc("/rec/b.mp3", "four")});
  add({make_doc("/rec/a.mp3", "five six"), make_doc("/rec/a.mp3", "seven")});
  Xapian::Database db(dir_.string());
  EXPECT_EQ(db.get_doccount(), 2u);
  EXPECT_EQ(read_length_totals(db)[1], 2);  // title: "four" + "seven"
}

// A plain Xapian database sits directly in dir_, with no stub and non-JSON data. Searching must
// give nothing, and indexing must replace the database rather than fail.
TEST_F(Engine, IndexOfAnotherLayoutIsRecreatedNotFatal) {
  {
    Xapian::WritableDatabase old(dir_.string(), Xapian::DB_CREATE_OR_OPEN);
    Xapian::Document d;
    d.set_data("not json");
    d.add_term("budget");
    old.add_document(d);
    old.commit();
  }
  EXPECT_TRUE(search("budget").empty());
  add({make_doc("/rec/a.mp3", "budget")});
  EXPECT_THAT(ids("budget"), ElementsAre("/rec/a.mp3"));
}

// Files with Xapian's names but garbage contents must not stop the first add.
TEST_F(Engine, UnreadableIndexFilesAreReplaced) {
  std::filesystem::create_directories(dir_);
  for (const char* name : {"iamglass", "postlist.glass", "docdata.glass"}) {
    std::ofstream(dir_ / name) << "garbage";
  }
  add({make_doc("/rec/a.mp3", "budget")});
  EXPECT_THAT(ids("budget"), ElementsAre("/rec/a.mp3"));
}

// When finds is true, a.mp3 must rank first; when false, there must be no hits at all.
struct OddQuery {
  const char* name;
  std::string text;
  bool finds;
};
void PrintTo(const OddQuery& c, std::ostream* os) { *os << c.name; }

class OddQueries : public IndexTest, public ::testing::WithParamInterface<OddQuery> {};

// a.mp3's content contains both "title" and "budget", so "title:budget" matches once the colon
// splits it into two words. "budg*" loses its star and is left as "budg", which matches nothing.
TEST_P(OddQueries, AreTakenAsPlainWords) {
  add({make_doc("/rec/a.mp3", "Budget review", "title budget notes"), make_doc("/rec/b.mp3", "Other", "nothing")});
  auto hits = search(GetParam().text);
  if (GetParam().finds) {
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0]["id"][0], "/rec/a.mp3");
  } else {
    EXPECT_TRUE(hits.empty());
  }
}

// Only the opening words of a long text are searched.
std::string long_text_opening_with(const std::string& word) {
  std::string q = word + " ";
  for (int i = 0; i < 3000; ++i) q += "word" + std::to_string(i) + " ";
  return q;
}

std::string long_text_ending_with(const std::string& word) {
  std::string q;
  for (int i = 0; i < 3000; ++i) q += "word" + std::to_string(i) + " ";
  return q + word;
}

// Builds count quoted phrases, each "budget reviewN"; with 1000 of them the query is long, yet
// "budget" opens it and matches.
std::string quoted_pairs(int count) {
  std::string q;
  for (int i = 0; i < count; ++i) q += "\"budget review" + std::to_string(i) + "\" ";
  return q;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OddQueries,
    ::testing::Values(OddQuery{"empty", "", false}, OddQuery{"spaces", "   ", false},
                      OddQuery{"only_stop_characters", "!?.,;:-\"'~*()", false},
                      OddQuery{"quotes", "\"budget review\"", true}, OddQuery{"colon", "title:budget", true},
                      OddQuery{"tilde", "budget~2", true}, OddQuery{"boolean_words", "NOT budget", true},
                      OddQuery{"wildcard", "budg*", false}, OddQuery{"upper_case", "BUDGET", true},
                      OddQuery{"very_long", long_text_opening_with("budget"), true},
                      OddQuery{"word_past_the_cap", long_text_ending_with("budget"), false},
                      OddQuery{"ten_thousand_words", long_text_opening_with("budget") + long_text_opening_with("x") +
                                                         long_text_opening_with("y") + long_text_opening_with("z"),
                               true},
                      OddQuery{"thousand_quoted_phrases", quoted_pairs(1000), true},
                      OddQuery{"megabyte_token", std::string(1 << 20, 'b'), false},
                      OddQuery{"long_word_only", std::string(500, 'x'), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Stored text is lower-cased in Unicode, so "ÄRGER" matches "Ärger". Each CJK run is one token, so
// "会议" matches as a whole.
TEST_F(Engine, NonAsciiTextIsFoundCaseInsensitively) {
  add({make_doc("/rec/ü.mp3", "Größe und Ärger", "会议 记录 Ελληνικά"), make_doc("/rec/b.mp3", "plain")});
  EXPECT_THAT(ids("ÄRGER"), ElementsAre("/rec/ü.mp3"));
  EXPECT_THAT(ids("größe"), ElementsAre("/rec/ü.mp3"));
  EXPECT_THAT(ids("会议"), ElementsAre("/rec/ü.mp3"));
  EXPECT_THAT(ids("ελληνικά"), ElementsAre("/rec/ü.mp3"));
  auto hits = search("会议");
  EXPECT_EQ(hits[0]["id"][0], "/rec/ü.mp3");
}

}  // namespace
}  // namespace ostrel::search
