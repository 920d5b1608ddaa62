// The SQL service's lanes with calls that wait at a gate the test opens, so
// a call can outrun its time limit for as long as the test needs: the
// interrupt at the time limit, abandoned lanes at the lowest priority and
// their bound, fresh lanes, lanes ending on close, and the cap on open
// databases.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service_harness.hpp"
#include "shell/page_services/sql_lanes.hpp"

namespace ostrel::shell::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Holds the calls that wait at it until the test opens it.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// One call's answers: there must be exactly one.
class Answer {
 public:
  Reply reply() {
    // Notified under the lock: the test may end the answer once it has read it.
    return [this](ostrel::Result<json> r) {
      std::lock_guard lock(m_);
      ++count_;
      result_ = r.ok() ? r.value() : json("<error: " + r.error() + ">");
      cv_.notify_all();
    };
  }
  json get() {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, 30s, [&] { return result_.has_value(); })) return "<no answer>";
    return *result_;
  }
  int count() {
    std::lock_guard lock(m_);
    return count_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<json> result_;
  int count_ = 0;
};

template <class Pred>
bool eventually(Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

bool thread_alive(pid_t tid) { return std::filesystem::exists("/proc/self/task/" + std::to_string(tid)); }

// Runs only when nothing else wants the CPU.
bool at_idle_priority(pid_t tid) {
  return sched_getscheduler(tid) == SCHED_IDLE && getpriority(PRIO_PROCESS, static_cast<id_t>(tid)) == 19;
}

LaneLimits limits(std::size_t max_abandoned = 4) {
  return LaneLimits{.margin = 100ms, .max_open = 8, .max_abandoned = max_abandoned};
}

LaneWork loads() {
  return [](LaneConnection& c) -> ostrel::Result<json> {
    c.loaded = true;
    return json("loaded");
  };
}
LaneWork closes() {
  return [](LaneConnection& c) -> ostrel::Result<json> { return json(std::exchange(c, {}).loaded); };
}
LaneWork waits_at(Gate& gate, std::atomic<pid_t>* tid = nullptr) {
  return [&gate, tid](LaneConnection&) -> ostrel::Result<json> {
    if (tid) *tid = gettid();
    gate.wait();
    return json("late");
  };
}
LaneWork answers(json value) {
  return [value](LaneConnection&) -> ostrel::Result<json> { return value; };
}
// The lane's thread, and what its connection holds.
LaneWork reports(std::atomic<pid_t>& tid) {
  return [&tid](LaneConnection& c) -> ostrel::Result<json> {
    tid = gettid();
    return json{{"loaded", c.loaded}, {"connection", c.database != nullptr}};
  };
}

const std::string kAbandoned =
    "<error: statement abandoned: it ran past the time limit of 0.1 s and could not be stopped; select or change "
    "fewer rows at a time>";

TEST(SqlLanes, AnOverrunningCallFailsWithItsQueueAndAFreshLaneServes) {
  SqlLanes lanes(100ms, limits());
  Gate gate;
  Answer load, stuck, queued, fresh;
  std::atomic<pid_t> stuck_tid{0}, fresh_tid{0};
  bool queued_ran = false;
  lanes.run("a.db", LaneCall::kLoad, loads(), load.reply());
  lanes.run("a.db", LaneCall::kUse, waits_at(gate, &stuck_tid), stuck.reply());
  lanes.run(
      "a.db", LaneCall::kUse, [&](LaneConnection&) -> ostrel::Result<json> { return json(queued_ran = true); },
      queued.reply());
  EXPECT_EQ(load.get(), "loaded");
  EXPECT_EQ(stuck.get(), kAbandoned);
  EXPECT_EQ(queued.get(), "<error: call dropped: a statement before it on a.db ran past the time limit of 0.1 s>");

  // Served at once, on another thread, with the database loaded and a
  // connection of its own to open.
  lanes.run("a.db", LaneCall::kUse, reports(fresh_tid), fresh.reply());
  EXPECT_EQ(fresh.get(), json({{"loaded", true}, {"connection", false}}));
  EXPECT_NE(fresh_tid, stuck_tid);
  EXPECT_TRUE(thread_alive(stuck_tid));
  EXPECT_TRUE(at_idle_priority(stuck_tid));
  EXPECT_FALSE(at_idle_priority(fresh_tid));

  // A lane abandoned with nothing after it is closed without starting another.
  Gate second_gate;
  std::atomic<pid_t> second_tid{0};
  Answer second, closed, after;
  lanes.run("a.db", LaneCall::kUse, waits_at(second_gate, &second_tid), second.reply());
  EXPECT_EQ(second.get(), kAbandoned);
  lanes.run("a.db", LaneCall::kClose, closes(), closed.reply());
  EXPECT_EQ(closed.get(), true);
  EXPECT_TRUE(lanes.names().empty());
  lanes.run("a.db", LaneCall::kUse, answers("x"), after.reply());
  EXPECT_EQ(after.get(), "<error: database a.db is not loaded>");
  second_gate.open();
  EXPECT_TRUE(eventually([&] { return !thread_alive(second_tid); }));

  // The stuck thread ends with its step; its late result goes nowhere.
  gate.open();
  EXPECT_TRUE(eventually([&] { return !thread_alive(stuck_tid); }));
  EXPECT_EQ(stuck.count(), 1);
  EXPECT_FALSE(queued_ran);
}

// A statement still running at its time limit is interrupted by the lane,
// whatever the engine's own clock says: its call answers, nothing is
// abandoned, and the same thread serves the next call.
TEST(SqlLanes, AtTheTimeLimitTheRunningStatementIsInterrupted) {
  const auto dir = make_temp_dir();
  SqlLanes lanes(100ms, LaneLimits{.margin = 60s});
  std::atomic<pid_t> endless_tid{0}, next_tid{0};
  Answer load, endless, next;
  lanes.run("a.db", LaneCall::kLoad, [&](LaneConnection& c) -> ostrel::Result<json> {
    // Its own limit is far off: only the lane can stop it in time.
    c.database = OSTREL_TRY(SqliteDatabase::open(dir / "a.db", SqliteLimits{.time_limit = 1h}, c.interrupt));
    c.loaded = true;
    return json("loaded");
  }, load.reply());
  lanes.run("a.db", LaneCall::kUse, [&](LaneConnection& c) {
    endless_tid = gettid();
    return c.database->select("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c",
                              json::array());
  }, endless.reply());
  lanes.run("a.db", LaneCall::kUse, reports(next_tid), next.reply());
  EXPECT_EQ(load.get(), "loaded");
  EXPECT_EQ(endless.get(),
            "<error: statement stopped: it ran longer than the time limit of 3600.0 s; select or change fewer rows at a "
            "time>");
  EXPECT_EQ(next.get(), json({{"loaded", true}, {"connection", true}}));
  EXPECT_EQ(next_tid, endless_tid);
  EXPECT_FALSE(at_idle_priority(next_tid));
  std::filesystem::remove_all(dir);
}

// Five steps that cannot be stopped, on five databases: four lanes are
// abandoned, each with a fresh lane for its database, the fifth is held and
// refuses its calls; every stuck thread runs at the lowest priority, other
// databases answer, and when the steps end their threads end and every
// database is served again.
TEST(SqlLanes, AbandonedLanesAreBoundedAndFreedWhenTheirStepEnds) {
  SqlLanes lanes(100ms, limits());
  Gate gates[5];
  std::atomic<pid_t> tids[5] = {};
  Answer loaded[6], stuck[5], app;
  const auto db = [](int i) { return "db" + std::to_string(i) + ".db"; };
  for (int i = 0; i < 6; ++i) lanes.run(db(i), LaneCall::kLoad, loads(), loaded[i].reply());
  for (int i = 0; i < 5; ++i) {
    lanes.run(db(i), LaneCall::kUse, waits_at(gates[i], &tids[i]), stuck[i].reply());
    EXPECT_EQ(stuck[i].get(), kAbandoned) << i;
  }
  const std::string held =
      "<error: db4.db is held by a statement past its time limit, and too many such statements run already: try "
      "again once it ends>";
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(at_idle_priority(tids[i])) << i;
    Answer again;
    lanes.run(db(i), LaneCall::kUse, answers("served"), again.reply());
    EXPECT_EQ(again.get(), i < 4 ? json("served") : json(held)) << i;
  }
  lanes.run(db(5), LaneCall::kUse, answers("app"), app.reply());
  EXPECT_EQ(app.get(), "app");

  // The held step ends first: its thread ends with it, though no place was
  // freed, and a fresh lane serves its database.
  gates[4].open();
  EXPECT_TRUE(eventually([&] { return !thread_alive(tids[4]); }));
  Answer after_held;
  lanes.run(db(4), LaneCall::kUse, answers("served"), after_held.reply());
  EXPECT_EQ(after_held.get(), "served");
  for (int i = 0; i < 4; ++i) gates[i].open();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(eventually([&] { return !thread_alive(tids[i]); })) << i;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(stuck[i].count(), 1) << i;
}

// With no place left, a held lane takes the place of a stuck thread that
// ends, and its database is served by a fresh lane again.
TEST(SqlLanes, AHeldLaneTakesThePlaceOfAnEndedOne) {
  SqlLanes lanes(100ms, limits(1));
  Gate first, second;
  std::atomic<pid_t> first_tid{0}, second_tid{0};
  Answer load, one, two, held;
  lanes.run("a.db", LaneCall::kLoad, loads(), load.reply());
  lanes.run("a.db", LaneCall::kUse, waits_at(first, &first_tid), one.reply());
  EXPECT_EQ(one.get(), kAbandoned);
  lanes.run("a.db", LaneCall::kUse, waits_at(second, &second_tid), two.reply());
  EXPECT_EQ(two.get(), kAbandoned);
  lanes.run("a.db", LaneCall::kUse, answers("x"), held.reply());
  EXPECT_EQ(held.get(),
            "<error: a.db is held by a statement past its time limit, and too many such statements run already: try "
            "again once it ends>");
  first.open();
  EXPECT_TRUE(eventually([&] {
    Answer attempt;
    lanes.run("a.db", LaneCall::kUse, answers("served"), attempt.reply());
    return attempt.get() == "served";
  }));
  EXPECT_TRUE(eventually([&] { return !thread_alive(first_tid); }));
  second.open();
  EXPECT_TRUE(eventually([&] { return !thread_alive(second_tid); }));
}

TEST(SqlLanes, ALaneEndsOnCloseAndCloseAlwaysAnswers) {
  SqlLanes lanes(100ms, limits());
  std::atomic<pid_t> tid{0};
  Answer load, used, closed, after, closed_again;
  lanes.run("a.db", LaneCall::kLoad, loads(), load.reply());
  lanes.run("a.db", LaneCall::kUse, reports(tid), used.reply());
  EXPECT_EQ(used.get(), json({{"loaded", true}, {"connection", false}}));
  lanes.run("a.db", LaneCall::kClose, closes(), closed.reply());
  EXPECT_EQ(closed.get(), true);
  EXPECT_TRUE(eventually([&] { return !thread_alive(tid); }));
  lanes.run("a.db", LaneCall::kUse, answers("x"), after.reply());
  EXPECT_EQ(after.get(), "<error: database a.db is not loaded>");
  lanes.run("a.db", LaneCall::kClose, closes(), closed_again.reply());
  EXPECT_EQ(closed_again.get(), false);

  // A close behind a stuck call is answered when the lane is abandoned,
  // and the database is closed from then on.
  Gate gate;
  std::atomic<pid_t> stuck_tid{0};
  Answer load_b, stuck, close_b, after_b;
  lanes.run("b.db", LaneCall::kLoad, loads(), load_b.reply());
  lanes.run("b.db", LaneCall::kUse, waits_at(gate, &stuck_tid), stuck.reply());
  lanes.run("b.db", LaneCall::kClose, closes(), close_b.reply());
  EXPECT_EQ(close_b.get(), true);
  EXPECT_EQ(stuck.get(), kAbandoned);
  lanes.run("b.db", LaneCall::kUse, answers("x"), after_b.reply());
  EXPECT_EQ(after_b.get(), "<error: database b.db is not loaded>");
  gate.open();
  EXPECT_TRUE(eventually([&] { return !thread_alive(stuck_tid); }));
}

TEST(SqlLanes, AtMostEightDatabasesAreOpenAtOnce) {
  SqlLanes lanes(100ms, limits());
  std::vector<std::string> loaded;
  for (int i = 0; i < 100; ++i) {
    const std::string db = "db" + std::to_string(i) + ".db";
    Answer load;
    lanes.run(db, LaneCall::kLoad, loads(), load.reply());
    const json answer = load.get();
    if (answer == "loaded") {
      loaded.push_back(db);
      continue;
    }
    EXPECT_EQ(answer, "<error: too many databases open: at most 8 at once; close one first>") << db;
  }
  ASSERT_EQ(loaded.size(), 8u);
  std::vector<pid_t> threads;
  for (const auto& db : loaded) {
    std::atomic<pid_t> tid{0};
    Answer used;
    lanes.run(db, LaneCall::kUse, reports(tid), used.reply());
    ASSERT_EQ(used.get(), json({{"loaded", true}, {"connection", false}}));
    threads.push_back(tid);
  }
  // Closing one makes room for another.
  Answer closed, another;
  lanes.run(loaded[0], LaneCall::kClose, closes(), closed.reply());
  EXPECT_EQ(closed.get(), true);
  lanes.run("db99.db", LaneCall::kLoad, loads(), another.reply());
  EXPECT_EQ(another.get(), "loaded");
  // Closing them all ends every thread.
  loaded.erase(loaded.begin());
  loaded.push_back("db99.db");
  for (const auto& db : loaded) {
    Answer close;
    lanes.run(db, LaneCall::kClose, closes(), close.reply());
    EXPECT_EQ(close.get(), true) << db;
  }
  for (pid_t tid : threads) EXPECT_TRUE(eventually([&] { return !thread_alive(tid); })) << tid;
  EXPECT_TRUE(eventually([&] { return lanes.names().empty(); }));
}

}  // namespace
}  // namespace ostrel::shell::testing
