// The two databases of a generation: new documents in the recent one,
// replacements removing from the compacted one, read as one index.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xapian.h>

#include <fstream>
#include <set>

#include "background_writer.hpp"
#include "search/commit_marks.hpp"
#include "search/forward_index.hpp"
#include "search/schema.hpp"
#include "search/token_dictionary.hpp"
#include "search/id_term.hpp"
#include "search/index_layout.hpp"
#include "search/prepared_document.hpp"
#include "search_fixture.hpp"

namespace ostrel::search {
namespace {

using testing_support::make_doc;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using Generations = testing_support::IndexTest;

std::vector<TranscriptDocument> versions(int count, int version) {
  std::vector<TranscriptDocument> docs;
  for (int i = 0; i < count; ++i) {
    docs.push_back(make_doc("/rec/" + std::to_string(i), "budget v" + std::to_string(version)));
  }
  return docs;
}

Xapian::docid docid_of(const Xapian::Database& db, const std::string& id) {
  auto it = db.postlist_begin(id_term(id));
  return it == db.postlist_end(id_term(id)) ? 0 : *it;
}

// Every batch replaces every document, some living in the compacted
// database (removed there by a second commit), some in the recent one, and
// some batches compact: a search sees each document exactly once, all of
// one batch, never an older batch after a newer one.
TEST_F(Generations, SearchesDuringReplacementsSeeEachDocumentOnceAndWholeBatches) {
  constexpr int kDocs = 30, kBatches = 12;
  policy_ = testing_support::kAlwaysCompact;
  add(versions(kDocs, 0));
  // Batches from 1: odd ones leave their documents in the recent database, even ones compact.
  testing_support::BackgroundWriter writer(
      dir_, kBatches, [](int b) { return versions(kDocs, b + 1); },
      [](int b) { return (b + 1) % 2 == 0 ? testing_support::kAlwaysCompact : testing_support::kNeverCompact; });
  int last = 0, searches = 0;
  while (!writer.done() || searches == 0) {
    auto hits = search_transcripts("budget", 1000, dir_);
    ASSERT_TRUE(hits.ok()) << hits.error();
    std::set<std::string> ids, titles;
    for (const auto& hit : *hits) {
      ids.insert(hit["id"][0].get<std::string>());
      titles.insert(hit["title"][0].get<std::string>());
    }
    ASSERT_EQ(hits->size(), static_cast<std::size_t>(kDocs));
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kDocs));
    ASSERT_EQ(titles.size(), 1u) << *titles.begin() << " and " << *titles.rbegin();
    const int version = std::stoi(titles.begin()->substr(std::string("budget v").size()));
    EXPECT_GE(version, last);
    last = version;
    ++searches;
  }
  EXPECT_EQ(writer.finish(), "");
  EXPECT_EQ(search("v" + std::to_string(kBatches), 1000).size(), static_cast<std::size_t>(kDocs));
}

// Each writer call replaces one meeting of the compacted database, so each
// commits the pair and lets go at once: a search that read the compacted
// database just before that commit must not take the writer's leaving for
// a stop between the two commits and show both copies.
TEST_F(Generations, SearchesAsWritersCommitThePairAndLetGoSeeEachDocumentOnce) {
  constexpr int kDocs = 40;
  policy_ = testing_support::kAlwaysCompact;
  add(versions(kDocs, 0));
  testing_support::BackgroundWriter writer(
      dir_, kDocs, [](int i) { return std::vector{make_doc("/rec/" + std::to_string(i), "budget v1")}; },
      [](int) { return testing_support::kNeverCompact; });
  std::size_t replaced = 0, searches = 0;
  while (!writer.done() || searches == 0) {
    auto hits = search_transcripts("budget", 1000, dir_);
    ASSERT_TRUE(hits.ok()) << hits.error();
    std::set<std::string> ids;
    std::size_t now_replaced = 0;
    for (const auto& hit : *hits) {
      ids.insert(hit["id"][0].get<std::string>());
      if (hit["title"][0].get<std::string>() == "budget v1") ++now_replaced;
    }
    ASSERT_EQ(hits->size(), static_cast<std::size_t>(kDocs)) << "after " << replaced << " replacements";
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kDocs));
    EXPECT_GE(now_replaced, replaced);
    replaced = now_replaced;
    ++searches;
  }
  EXPECT_EQ(writer.finish(), "");
  EXPECT_EQ(search("v1", 1000).size(), static_cast<std::size_t>(kDocs));
}

// Replacing and removing a meeting that lives in the compacted database
// hides the old copy there; its id and the new copy's stay distinct, and
// compaction keeps both databases' ids.
TEST_F(Generations, ReplacementOfACompactedMeetingHidesTheOldCopy) {
  policy_ = testing_support::kAlwaysCompact;
  add({make_doc("/rec/a.mp3", "budget old"), make_doc("/rec/b.mp3", "budget")});
  const auto generation = current_generation(dir_);
  ASSERT_TRUE(generation);
  const Xapian::docid old_id = docid_of(Xapian::Database(generation->path.string()), "/rec/a.mp3");
  ASSERT_NE(old_id, 0u);

  policy_ = testing_support::kNeverCompact;
  add({make_doc("/rec/a.mp3", "budget new")});
  EXPECT_TRUE(search("old").empty());
  EXPECT_THAT(ids("budget new", 10), ElementsAre("/rec/a.mp3", "/rec/b.mp3"));
  const Xapian::Database compacted(generation->path.string()), recent(generation->recent.string());
  EXPECT_EQ(docid_of(compacted, "/rec/a.mp3"), 0u);
  const Xapian::docid new_id = docid_of(recent, "/rec/a.mp3");
  EXPECT_GT(new_id, compacted.get_lastdocid());
  EXPECT_EQ(read_mark(compacted, kCompactedMarkKey), read_mark(recent, kExpectedMarkKey));

  policy_ = testing_support::kAlwaysCompact;
  add({make_doc("/rec/c.mp3", "other")});
  const auto merged = current_generation(dir_);
  ASSERT_TRUE(merged);
  const Xapian::Database after(merged->path.string());
  EXPECT_EQ(docid_of(after, "/rec/a.mp3"), new_id);
  EXPECT_EQ(after.get_doccount(), 3u);
  EXPECT_THAT(ids("budget"), UnorderedElementsAre("/rec/a.mp3", "/rec/b.mp3"));
}

// A writer that stopped between its two commits: the recent database holds
// the new copy and names the removal, the compacted one still holds the old
// copy. A search does not wait for a writer that is gone, and the next
// writer finishes the removal first.
TEST_F(Generations, NextWriterFinishesTheRemovalsOfAnInterruptedCommit) {
  policy_ = testing_support::kAlwaysCompact;
  add({make_doc("/rec/a.mp3", "budget old")});
  const auto generation = current_generation(dir_);
  ASSERT_TRUE(generation);
  {
    Xapian::WritableDatabase compacted(generation->path.string(), Xapian::DB_OPEN);
    Xapian::WritableDatabase recent(generation->recent.string(), Xapian::DB_OPEN);
    const Xapian::docid old_id = docid_of(compacted, "/rec/a.mp3");
    recent.replace_document(compacted.get_lastdocid() + 1, prepare_document(make_doc("/rec/a.mp3", "budget new")).xdoc);
    recent.set_metadata(std::string(kExpectedMarkKey), std::to_string(read_mark(compacted, kCompactedMarkKey) + 1));
    recent.set_metadata(std::string(kPendingRemovalsKey), encode_docids({old_id}));
    recent.commit();
    EXPECT_TRUE(writer_holds(generation->path));
  }
  EXPECT_FALSE(writer_holds(generation->path));
  EXPECT_EQ(search("budget").size(), 2u);  // both copies, until a writer comes

  policy_ = testing_support::kNeverCompact;
  add({make_doc("/rec/b.mp3", "other")});
  EXPECT_THAT(ids("budget"), ElementsAre("/rec/a.mp3"));
  EXPECT_TRUE(search("old").empty());
}

// An index of the older one-database layout (a stub naming the compacted
// database alone) is read as it is, and the next writer adds its recent
// database without losing a meeting.
TEST_F(Generations, IndexOfTheOneDatabaseLayoutIsKept) {
  policy_ = testing_support::kAlwaysCompact;
  add({make_doc("/rec/a.mp3", "budget", "quarterly budget review"), make_doc("/rec/b.mp3", "budget")});
  const auto before = search("quarterly budget");
  const auto generation = current_generation(dir_);
  ASSERT_TRUE(generation);
  std::filesystem::remove_all(generation->recent);
  std::ofstream(dir_ / kStubFile) << "glass gen-" << generation->number << "\n";
  ASSERT_TRUE(current_generation(dir_));
  EXPECT_TRUE(current_generation(dir_)->recent.empty());
  EXPECT_EQ(search("quarterly budget"), before);

  policy_ = testing_support::kNeverCompact;
  add({make_doc("/rec/c.mp3", "budget"), make_doc("/rec/a.mp3", "budget", "quarterly budget review")});
  const auto upgraded = current_generation(dir_);
  ASSERT_TRUE(upgraded);
  EXPECT_EQ(upgraded->number, generation->number);
  EXPECT_EQ(upgraded->recent, recent_path(dir_, generation->number));
  EXPECT_THAT(ids("budget"), UnorderedElementsAre("/rec/a.mp3", "/rec/b.mp3", "/rec/c.mp3"));
  EXPECT_THAT(ids("quarterly"), ElementsAre("/rec/a.mp3"));
  EXPECT_EQ(Xapian::Database(dir_.string()).get_doccount(), 3u);
}

// The numbers a writer knew are kept for the next call, but not once
// another writer committed to the database: its numbers are the ones used.
TEST_F(Generations, KeptTokenNumbersGiveWayToAnotherWritersCommit) {
  policy_ = testing_support::kNeverCompact;
  add({make_doc("/rec/a.mp3", "alpha beta")});
  const auto generation = current_generation(dir_);
  ASSERT_TRUE(generation);
  {
    Xapian::WritableDatabase recent(generation->recent.string(), Xapian::DB_OPEN);
    ASSERT_EQ(token_number(recent, "alpha"), 1u);
    recent.set_metadata("ostrel:token:alpha", "40");
    recent.set_metadata(std::string(kNextTokenKey), "41");
    recent.commit();
  }
  add({make_doc("/rec/b.mp3", "alpha beta")});
  const Xapian::Database recent(generation->recent.string());
  const Xapian::docid b = docid_of(recent, "/rec/b.mp3");
  ASSERT_NE(b, 0u);
  const std::string forward = recent.get_document(b).get_value(kFields[1].forward_slot);
  EXPECT_EQ(forward_positions(forward, {40, token_number(recent, "beta")}),
            (std::vector<std::vector<std::uint32_t>>{{0}, {1}}));
}

// After a compaction the next writer starts from the numbers it had: each
// it uses is still copied into the fresh recent database, as the one the
// compacted database holds; one that another writer changed meanwhile is
// read afresh. The case names what happens to the compacted database in between.
TEST_F(Generations, TokenNumbersCarriedOverACompactionReachTheRecentDatabase) {
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed by another writer" : "untouched");
    TearDown();
    SetUp();
    policy_ = testing_support::kAlwaysCompact;
    add({make_doc("/rec/a.mp3", "alpha beta gamma")});
    const auto generation = current_generation(dir_);
    ASSERT_TRUE(generation);
    if (changed) {
      Xapian::WritableDatabase compacted(generation->path.string(), Xapian::DB_OPEN);
      compacted.set_metadata("ostrel:token:alpha", "40");
      compacted.set_metadata(std::string(kNextTokenKey), "41");
      compacted.commit();
    }
    policy_ = testing_support::kNeverCompact;
    add({make_doc("/rec/b.mp3", "alpha beta delta")});
    ASSERT_EQ(current_generation(dir_), generation);
    const Xapian::Database recent(generation->recent.string()), compacted(generation->path.string());
    for (const char* token : {"alpha", "beta"}) {
      EXPECT_NE(token_number(recent, token), 0u) << token;
      EXPECT_EQ(token_number(recent, token), token_number(compacted, token)) << token;
    }
    EXPECT_EQ(token_number(recent, "alpha"), changed ? 40u : 1u);
    EXPECT_GT(token_number(recent, "delta"), token_number(compacted, "gamma"));
    // The new document's sequence is written in the numbers its database holds.
    const Xapian::docid b = docid_of(recent, "/rec/b.mp3");
    ASSERT_NE(b, 0u);
    const std::string forward = recent.get_document(b).get_value(kFields[1].forward_slot);
    EXPECT_EQ(forward_positions(forward, {token_number(recent, "alpha"), token_number(recent, "beta"),
                                          token_number(recent, "delta")}),
              (std::vector<std::vector<std::uint32_t>>{{0}, {1}, {2}}));
  }
}

}  // namespace
}  // namespace ostrel::search
