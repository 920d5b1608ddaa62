// The bound on the bytes of calls waiting for their answers.
#include "shell/bridge/calls_in_flight.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace ostrel::shell {
namespace {

constexpr std::size_t MiB = 1 << 20;

TEST(CallsInFlight, TheAppsLargestCallGoesThroughBesideSmallOnesAndBulkIsRefused) {
  CallsInFlight calls;
  EXPECT_EQ(calls.bound(), 256 * MiB);
  // The page's client keeps 80 Mi UTF-16 units in flight at most: in UTF-8
  // that is within the bound whatever the characters.
  std::vector<CallsInFlight::Share> page;
  for (std::size_t bytes : {kMaxCallBytes * 3, 16 * MiB * 3}) {
    auto share = calls.take(bytes);
    ASSERT_TRUE(share) << bytes;
    page.push_back(std::move(*share));
  }
  page.clear();
  // Eight calls of 60 MB at once: what fits is taken, the rest refused.
  std::vector<CallsInFlight::Share> bulk;
  int refused = 0;
  for (int i = 0; i < 8; ++i) {
    if (auto share = calls.take(60'000'000)) bulk.push_back(std::move(*share));
    else ++refused;
  }
  EXPECT_EQ(bulk.size(), 4u);
  EXPECT_EQ(refused, 4);
  EXPECT_LE(calls.taken(), calls.bound());
  // Answered calls make room again.
  bulk.clear();
  EXPECT_EQ(calls.taken(), 0u);
  EXPECT_TRUE(calls.take(calls.bound()));
}

TEST(CallsInFlight, AShareGrowsOnlyWithinTheBoundAndGivesBackWhatItHolds) {
  struct Case {
    std::size_t first, others, resized;
    bool grows;
  };
  const Case cases[] = {
      {10, 100, 28, true},   // up to the bound exactly
      {10, 100, 29, false},  // one byte past it
      {10, 118, 3, true},    // shrinking always works
      {10, 118, 10, true},   // so does staying
      {0, 128, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " + " << c.others << " -> " << c.resized);
    CallsInFlight calls(128);
    auto share = calls.take(c.first);
    auto others = calls.take(c.others);
    ASSERT_TRUE(share && others);
    EXPECT_EQ(share->resize(c.resized), c.grows);
    EXPECT_EQ(share->bytes(), c.grows ? c.resized : c.first);
    EXPECT_EQ(calls.taken(), c.others + share->bytes());
    share->release();
    EXPECT_EQ(calls.taken(), c.others);
    share->release();  // once only
    EXPECT_EQ(calls.taken(), c.others);
  }
}

TEST(CallsInFlight, SharesMoveOutliveTheirSourceAndCountRightFromManyThreads) {
  std::optional<CallsInFlight::Share> kept;
  {
    CallsInFlight calls(100);
    auto share = calls.take(40);
    ASSERT_TRUE(share);
    CallsInFlight::Share moved = std::move(*share);
    EXPECT_EQ(share->bytes(), 0u);
    EXPECT_EQ(calls.taken(), 40u);
    kept = std::move(moved);
    EXPECT_FALSE(calls.take(61));

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&calls] {
        for (int i = 0; i < 10000; ++i) {
          if (auto s = calls.take(7)) s->resize(3);
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(calls.taken(), 40u);
  }
  kept.reset();  // the accountant is gone: nothing to give back to, nothing breaks
}

}  // namespace
}  // namespace ostrel::shell
