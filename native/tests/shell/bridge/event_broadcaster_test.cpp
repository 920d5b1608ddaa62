// Events to the page from any thread, through a main loop that tests drive.
#include "shell/bridge/event_broadcaster.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <thread>

namespace ostrel::shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A main loop that runs posted work only when the test says so.
struct FakeMainLoop {
  // This is captured when the fixture is built, so the test's own thread counts as the main
  // thread.
  std::thread::id main = std::this_thread::get_id();
  std::mutex m;
  std::deque<std::function<void()>> queue;

  MainLoop loop() {
    // The first function tells the broadcaster whether it is running on the main thread. The
    // second queues work for that thread, and only run_one later executes it.
    return MainLoop{[this] { return std::this_thread::get_id() == main; },
                    [this](std::function<void()> fn) {
                      std::lock_guard lock(m);
                      queue.push_back(std::move(fn));
                    }};
  }
  std::size_t queued() {
    std::lock_guard lock(m);
    return queue.size();
  }
  // Pops under the lock but runs the work outside it, so work that posts more can take the lock
  // again without deadlocking.
  bool run_one() {
    std::function<void()> fn;
    {
      std::lock_guard lock(m);
      if (queue.empty()) return false;
      fn = std::move(queue.front());
      queue.pop_front();
    }
    fn();
    return true;
  }
  void run_all() {
    while (run_one()) {
    }
  }
};

struct Broadcaster : ::testing::Test {
  FakeMainLoop main;
  std::vector<std::string> delivered;
  // The 2 is the bound the later tests rely on: a third sender off the main thread must wait until
  // one of two queued deliveries has run.
  EventBroadcaster events{main.loop(), 2};
  void SetUp() override {
    events.attach([this](const std::string& script) { delivered.push_back(script); });
  }
};

TEST_F(Broadcaster, OnTheMainThreadTheScriptRunsAtOnce) {
  ASSERT_TRUE(events.broadcast("spectrum", json::array({json::array({43.0, 0.5})})).ok());
  // A payload that is not valid UTF-8 is repaired, never thrown on.
  ASSERT_TRUE(events.broadcast("finalTranscript", json::array({std::string("caf\xC3")})).ok());
  EXPECT_EQ(delivered, (std::vector<std::string>{
                           R"(window.__ostrelEmit&&window.__ostrelEmit("spectrum",[[43.0,0.5]]))",
                           "window.__ostrelEmit&&window.__ostrelEmit(\"finalTranscript\",[\"caf\xEF\xBF\xBD\"])"}));
  // A broadcast made on the main thread delivered its script directly, so nothing was queued.
  EXPECT_EQ(main.queued(), 0u);
}

TEST_F(Broadcaster, OtherThreadsWaitWhileTheBoundIsReachedAndKeepTheirOrder) {
  auto sender = std::async(std::launch::async, [&] {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(events.broadcast("n", i).ok());
  });
  // Two wait for the main thread; the third sender waits for room.
  while (main.queued() < 2) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(sender.wait_for(100ms), std::future_status::timeout);
  EXPECT_EQ(main.queued(), 2u);
  while (sender.wait_for(0ms) != std::future_status::ready) main.run_all();
  main.run_all();
  ASSERT_EQ(delivered.size(), 5u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(delivered[i], "window.__ostrelEmit&&window.__ostrelEmit(\"n\"," + std::to_string(i) + ")");
}

TEST_F(Broadcaster, StopReleasesWaitingSendersAndDeliversNothingMore) {
  std::promise<Result<void>> third;
  std::thread sender([&] {
    (void)events.broadcast("a", 1);
    (void)events.broadcast("b", 2);
    third.set_value(events.broadcast("c", 3));  // waits: two are in flight
  });
  auto answer = third.get_future();
  EXPECT_EQ(answer.wait_for(100ms), std::future_status::timeout);
  // stop wakes the blocked third broadcast with an error. The two deliveries already queued still
  // run in run_all below, but they reach no script.
  events.stop();
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(answer.get().ok());
  sender.join();
  main.run_all();
  EXPECT_TRUE(delivered.empty());
  // Once stopped, every broadcast fails, even one made from the main thread.
  EXPECT_FALSE(events.broadcast("d", 4).ok());
}

}  // namespace
}  // namespace ostrel::shell
