/*
 * Tests the Sender and Receiver pair from make_channel and make_unbounded_channel across threads.
 * A bounded channel makes send wait for room, and values keep their send order. The channel closes
 * when every Sender copy is gone or when the Receiver is gone, and a sender blocked at that moment
 * wakes with a failed send. Threads take their own Sender copies, so replacing the test's copy
 * with an empty one leaves only the producers holding the channel open.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/channel.hpp"

using namespace ostrel;
using namespace std::chrono_literals;

TEST(Channel, BoundedSendWaitsForRoomAndKeepsOrder) {
  auto [tx, rx] = make_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  EXPECT_EQ(tx.try_send(2), TrySend::Full);

  std::atomic<bool> second_sent{false};
  // The producer holds its own Sender copy, so the channel stays open no matter what happens to
  // the test's tx.
  std::thread producer([&, tx = tx]() mutable {
    tx.send(2);
    second_sent = true;
    tx.send(3);
  });
  // The check is timing-based: after 20 ms with no room for 2, second_sent should still be false.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(second_sent) << "a send into a full capacity-1 channel must wait";
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), 3);
  producer.join();
}

TEST(Channel, ReceiverDrainsThenReportsClosedWhenEverySenderIsGone) {
  auto [tx, rx] = make_unbounded_channel<int>();
  {
    Sender<int> copy = tx;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(copy.send(i));  // unbounded: never waits
  }
  EXPECT_EQ(rx.try_recv().first, TryRecv::Received);
  // One value was already taken, so 99 of the 100 remain to drain.
  tx = Sender<int>();  // the last sender goes
  int drained = 0;
  while (rx.recv()) ++drained;
  EXPECT_EQ(drained, 99);
  EXPECT_EQ(rx.try_recv().first, TryRecv::Disconnected);
  EXPECT_FALSE(rx.recv().has_value());
}

TEST(Channel, SendFailsOnceTheReceiverIsGoneAndWakesABlockedSender) {
  auto [tx, rx] = make_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::atomic<int> result{-1};
  std::thread blocked([&, tx = tx]() mutable { result = tx.send(2) ? 1 : 0; });
  std::this_thread::sleep_for(20ms);
  // Dropping the receiver wakes the thread blocked on the full channel with a failed send.
  rx = Receiver<int>();
  blocked.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(tx.send(3));
  EXPECT_EQ(tx.try_send(3), TrySend::Disconnected);
}

TEST(Channel, ManyProducersLoseNothing) {
  auto [tx, rx] = make_channel<int>(1);
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([tx = tx, t]() mutable {
      for (int i = 0; i < kEach; ++i) tx.send(t * kEach + i);
    });
  }
  tx = Sender<int>();
  std::vector<int> seen(kThreads * kEach, 0);
  while (auto v = rx.recv()) ++seen[*v];
  for (auto& p : producers) p.join();
  for (int count : seen) ASSERT_EQ(count, 1);
}

TEST(Channel, RecvForTimesOutWithoutValue) {
  auto [tx, rx] = make_unbounded_channel<int>();
  auto [state, value] = rx.recv_for(10ms);
  EXPECT_EQ(state, TryRecv::Empty);
  EXPECT_FALSE(value.has_value());
}
