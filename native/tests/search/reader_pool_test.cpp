#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "background_writer.hpp"
#include "search/index_layout.hpp"
#include "search/reader_pool.hpp"
#include "search_fixture.hpp"

namespace ostrel::search {
namespace {

using testing_support::budget_batch;
using testing_support::make_doc;
using ReaderPoolTest = testing_support::IndexTest;

// Files of the index directory this process holds open.
std::vector<std::filesystem::path> open_files_under(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  const std::string prefix = std::filesystem::weakly_canonical(dir).string() + "/";
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(fd.path(), ec);
    if (!ec && target.string().rfind(prefix, 0) == 0) out.push_back(target);
  }
  return out;
}

// One kept reader follows a writer that commits batch after batch and
// compacts now and then: every search sees whole batches, never fewer than
// before, the reader is reopened rather than opened anew within a
// generation, and a replaced generation's files are let go, also by a
// reader that sat idle meanwhile.
TEST_F(ReaderPoolTest, KeptReaderSeesEveryCommitWholeAndFollowsCompaction) {
  add({make_doc("/rec/first.mp3", "budget")});
  ReaderPool pool(2);
  {
    // Two readers kept: one serves the searches below, the other idles.
    auto a = pool.lease(dir_);
    auto b = pool.lease(dir_);
    ASSERT_TRUE(a.ok() && b.ok());
  }
  constexpr int kBatches = 10, kPerBatch = 20;
  testing_support::BackgroundWriter writer(
      dir_, kBatches, [](int b) { return testing_support::budget_batch(b, kPerBatch); },
      // Every third batch moves the index to a new generation.
      [](int b) { return b % 3 == 2 ? testing_support::kAlwaysCompact : testing_support::kNeverCompact; });
  std::size_t last = 1;
  int searches = 0;
  while (!writer.done() || searches == 0) {
    auto lease = pool.lease(dir_);
    ASSERT_TRUE(lease.ok()) << lease.error();
    auto hits = lease->reader().search("budget", 10000);
    ASSERT_TRUE(hits.ok()) << hits.error();
    EXPECT_EQ((hits->size() - 1) % kPerBatch, 0u) << hits->size();
    EXPECT_GE(hits->size(), last);
    last = hits->size();
    ++searches;
  }
  EXPECT_EQ(writer.finish(), "");
  {
    auto lease = pool.lease(dir_);
    ASSERT_TRUE(lease.ok());
    EXPECT_EQ(lease->reader().search("budget", 10000)->size(), 1u + kBatches * kPerBatch);
  }
  // The two first, then at most one opening per compaction.
  EXPECT_LE(pool.opened(), 5u) << searches << " searches";
  const auto current = current_generation(dir_);
  ASSERT_TRUE(current);
  for (const auto& file : open_files_under(dir_)) {
    EXPECT_TRUE(file.parent_path() == std::filesystem::weakly_canonical(current->path) ||
                file.parent_path() == std::filesystem::weakly_canonical(current->recent))
        << file;
  }
}

// A search held up between its lease and its read (a busy machine) while an
// index run commits again and again and then compacts: the generation it
// leased is gone when it reads, and it still answers, with a whole commit.
TEST_F(ReaderPoolTest, ReaderHeldUpAcrossACompactionStillAnswers) {
  // Large enough for B-tree blocks below the root, which later commits overwrite.
  add(budget_batch(0, 600));
  ReaderPool pool;
  auto lease = pool.lease(dir_);
  ASSERT_TRUE(lease.ok()) << lease.error();
  const auto leased = lease->reader().generation();
  ASSERT_TRUE(leased);
  std::ostringstream out;
  for (int b = 0; b < 4; ++b) {
    auto replaced = add_transcripts(budget_batch(0, 600, "v" + std::to_string(b)), dir_, out,
                                    testing_support::kNeverCompact);
    ASSERT_TRUE(replaced.ok()) << replaced.error();
  }
  auto compacted = add_transcripts(budget_batch(1, 10), dir_, out, testing_support::kAlwaysCompact);
  ASSERT_TRUE(compacted.ok()) << compacted.error();
  ASSERT_NE(current_generation(dir_), leased);
  ASSERT_FALSE(std::filesystem::exists(leased->recent));

  auto hits = lease->reader().search("budget", 10000);
  ASSERT_TRUE(hits.ok()) << hits.error();
  // The leased commit, or the last one once the reader moved to the new generation.
  EXPECT_TRUE(hits->size() == 600u || hits->size() == 610u) << hits->size();
}

}  // namespace
}  // namespace ostrel::search
