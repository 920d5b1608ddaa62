/*
 * Gives each test its own empty directory under gtest's temp dir, with helpers that add documents
 * there and run searches against it, plus two compaction policies that force or forbid compaction.
 * add, search and ids all use dir_, so SetUp must have run first. CompactionTest swaps policy_ for
 * the test parameter after the base SetUp, so every add in that suite commits under the given
 * policy. Only root_ is created; the index directory beneath it is left for the first add to make.
 */
#pragma once
// A fresh index directory per test, and short ways to make documents.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

#include "search/search.hpp"

namespace ostrel::search::testing_support {

inline TranscriptDocument make_doc(std::string id, std::string title, std::string content = "",
                                   std::string summary = "") {
  TranscriptDocument d;
  d.id_str = std::move(id);
  d.title_str = std::move(title);
  d.content_str = std::move(content);
  d.summary_str = std::move(summary);
  return d;
}

class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter and the process id together keep directories apart between tests in one run and
    // between test processes sharing the temp dir. remove_all clears anything left behind by an
    // earlier process that had the same pid.
    static std::atomic<int> counter{0};
    root_ = std::filesystem::path(::testing::TempDir()) /
            ("ostrel-search-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    dir_ = root_ / "index";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string add(const std::vector<TranscriptDocument>& docs) {
    out_.str("");
    auto r = add_transcripts(docs, dir_, out_, policy_);
    EXPECT_TRUE(r.ok()) << r.error();
    // On failure the error text is returned in place of the result, so a test comparing strings
    // sees the reason.
    return r.ok() ? *r : r.error();
  }

  nlohmann::json search(const std::string& q, std::uint64_t limit = 10) {
    auto r = search_transcripts(q, limit, dir_);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : nlohmann::json::array();
  }

  std::vector<std::string> ids(const std::string& q, std::uint64_t limit = 10) {
    std::vector<std::string> out;
    // Each hit holds its id as a one-value list, so element 0 is the id itself.
    for (const auto& hit : search(q, limit)) out.push_back(hit["id"][0]);
    return out;
  }

  std::filesystem::path root_;
  std::filesystem::path dir_;
  std::ostringstream out_;
  CompactionPolicy policy_;  // the application's, unless a test asks for another
};

// Compacts after every commit.
inline constexpr CompactionPolicy kAlwaysCompact{0, 0.0, 0};
// Tests use this as the policy that never compacts: the highest values stand where kAlwaysCompact
// has its zeros.
inline constexpr CompactionPolicy kNeverCompact{UINT64_MAX, 0.0, UINT64_MAX};

class CompactionTest : public IndexTest, public ::testing::WithParamInterface<CompactionPolicy> {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    policy_ = GetParam();
  }
};

}  // namespace ostrel::search::testing_support
