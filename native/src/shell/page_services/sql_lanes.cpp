#include "shell/page_services/sql_lanes.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace ostrel::shell {
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// What the lanes share with the watchdog, and with the abandoned lanes that
// outlive the service.
struct LaneBoard {
  LaneBoard(std::chrono::milliseconds time_limit, LaneLimits limits) : time_limit(time_limit), limits(limits) {}

  // The watchdog is woken only when it would look later than the new call's
  // time limit. A call that starts while the watchdog looks is seen by its
  // next look.
  void call_started(Clock::time_point started) {
    bool wake = false;
    {
      std::lock_guard lock(m);
      poked = true;
      wake = idle || next_look > started + time_limit;
    }
    if (wake) cv.notify_all();
  }
  void poke() {
    {
      std::lock_guard lock(m);
      poked = true;
    }
    cv.notify_all();
  }
  bool claim_abandoned() {
    std::size_t n = abandoned.load();
    while (n < limits.max_abandoned) {
      if (abandoned.compare_exchange_weak(n, n + 1)) return true;
    }
    return false;
  }
  // A stuck lane that ends frees a place for one held waiting.
  void release_abandoned() {
    abandoned.fetch_sub(1);
    poke();
  }
  std::string limit_text() const { return json(std::chrono::duration<double>(time_limit).count()).dump() + " s"; }

  const std::chrono::milliseconds time_limit;
  const LaneLimits limits;
  std::atomic<std::size_t> abandoned{0};
  std::mutex m;
  std::condition_variable cv;
  bool poked = false;
  bool idle = false;
  Clock::time_point next_look = Clock::time_point::max();  // while it waits with a deadline
  bool stopping = false;
  std::vector<std::weak_ptr<SqlLane>> watched;
};

namespace {

// The thread runs only when no other wants the CPU: a step that cannot be
// stopped takes nothing from the app or the machine.
void to_idle_priority(pid_t tid) {
  sched_param none{};
  sched_setscheduler(tid, SCHED_IDLE, &none);
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);
}

}  // namespace

class SqlLane {
 public:
  enum class State { kLive, kEnded, kAbandoned };
  enum class Push { kTaken, kEnded, kAbandoned };

  SqlLane(std::string db, std::shared_ptr<LaneBoard> board, bool loaded)
      : db_(std::move(db)), board_(std::move(board)) {
    connection_.loaded = loaded;
  }

  // Throws std::system_error when no thread can be started.
  static void start(const std::shared_ptr<SqlLane>& lane) {
    std::thread thread([lane] { lane->loop(); });
    pthread_setname_np(thread.native_handle(), "sql-db");
    // It holds its lane; an abandoned one may outlive the service.
    thread.detach();
  }

  // Takes the call (moved from) unless the lane has ended or been
  // abandoned. A lane held past its time answers the call itself.
  Push push(LaneCall kind, LaneWork& work, Reply& reply) {
    std::unique_lock lock(m_);
    if (abandoned_) return Push::kAbandoned;
    if (ended_) return Push::kEnded;
    if (held_) {
      lock.unlock();
      if (kind == LaneCall::kClose) {
        reply(json(true));
      } else {
        reply(make_error(db_ + " is held by a statement past its time limit, and too many such statements run " +
                         "already: try again once it ends"));
      }
      return Push::kTaken;
    }
    queue_.push_back(Queued{kind, std::move(work), std::move(reply)});
    lock.unlock();
    cv_.notify_one();
    return Push::kTaken;
  }

  // Answers the queued calls when the lane's thread could not start.
  void fail_queued(const std::string& error) {
    std::deque<Queued> calls;
    {
      std::lock_guard lock(m_);
      calls.swap(queue_);
      ended_ = true;
    }
    for (auto& call : calls) call.reply(make_error(error));
  }

  // Has work queued or running, or is held: its thread is not about to end.
  bool busy() {
    std::lock_guard lock(m_);
    return !abandoned_ && (running_since_ || !queue_.empty() || held_);
  }

  State state() {
    std::lock_guard lock(m_);
    if (abandoned_) return State::kAbandoned;
    return ended_ ? State::kEnded : State::kLive;
  }

  // Waits until the lane has ended, been abandoned or is held.
  void wait_done() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return ended_ || abandoned_ || held_; });
  }

  // On the watchdog: interrupts the running call at its time limit. When
  // it has overrun its allowance too, drops its thread's priority, fails it
  // and every queued call, and abandons the lane, or holds it while too
  // many are abandoned (it is looked at again when one of those ends).
  // Answers when the running call is next to be looked at.
  std::optional<Clock::time_point> check(Clock::time_point now) {
    std::vector<std::pair<Reply, ostrel::Result<json>>> answers;
    {
      std::lock_guard lock(m_);
      if (!running_since_ || abandoned_) return std::nullopt;
      const auto limit_at = *running_since_ + board_->time_limit;
      if (now < limit_at) return limit_at;
      if (!interrupted_) {
        interrupted_ = true;
        interrupt_->interrupt();
      }
      const auto due = limit_at + board_->limits.margin;
      if (now < due) return due;
      if (!idle_) {
        idle_ = true;
        to_idle_priority(tid_);
      }
      if (running_reply_) {
        answers.emplace_back(std::move(*running_reply_),
                             make_error("statement abandoned: it ran past the time limit of " + board_->limit_text() +
                                        " and could not be stopped; select or change fewer rows at a time"));
        running_reply_.reset();
      }
      for (auto& call : queue_) {
        if (call.kind == LaneCall::kClose) {
          answers.emplace_back(std::move(call.reply), json(true));
          continue;
        }
        answers.emplace_back(std::move(call.reply), make_error("call dropped: a statement before it on " + db_ +
                                                               " ran past the time limit of " + board_->limit_text()));
      }
      queue_.clear();
      if (board_->claim_abandoned()) {
        abandoned_ = true;
        held_ = false;
      } else {
        held_ = true;
      }
    }
    cv_.notify_all();
    for (auto& [reply, result] : answers) reply(std::move(result));
    return std::nullopt;
  }

 private:
  struct Queued {
    LaneCall kind;
    LaneWork work;
    Reply reply;
  };

  void loop() {
    {
      std::lock_guard lock(m_);
      tid_ = gettid();
    }
    for (;;) {
      LaneWork work;
      Clock::time_point started;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !queue_.empty() || !connection_.loaded; });
        if (queue_.empty()) {
          ended_ = true;
          break;
        }
        work = std::move(queue_.front().work);
        running_reply_ = std::move(queue_.front().reply);
        queue_.pop_front();
        started = Clock::now();
        running_since_ = started;
        interrupted_ = false;
      }
      board_->call_started(started);
      connection_.interrupt = interrupt_;
      ostrel::Result<json> result = make_error("internal error");
      try {
        result = work(connection_);
      } catch (const std::exception& e) {
        result = make_error(e.what());
      }
      std::optional<Reply> reply;
      bool stuck = false;
      bool counted = false;
      {
        std::lock_guard lock(m_);
        running_since_.reset();
        reply = std::exchange(running_reply_, std::nullopt);
        counted = abandoned_;
        stuck = abandoned_ || held_;
      }
      if (stuck) {
        // Its calls were answered; the connection goes with the thread, which
        // runs at the lowest priority and serves no more calls. A held lane
        // counts as abandoned from now on: its next call starts a fresh one.
        connection_ = {};
        {
          std::lock_guard lock(m_);
          held_ = false;
          abandoned_ = true;
          ended_ = true;
        }
        cv_.notify_all();
        if (counted) board_->release_abandoned();
        return;
      }
      if (reply) (*reply)(std::move(result));
    }
    cv_.notify_all();
  }

  const std::string db_;
  const std::shared_ptr<LaneBoard> board_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Queued> queue_;
  std::optional<Clock::time_point> running_since_;
  std::optional<Reply> running_reply_;  // answered once: by the lane, or by the watchdog when it overruns
  bool interrupted_ = false;  // the running call's statement was interrupted at its time limit
  bool idle_ = false;         // the thread runs at the lowest priority
  pid_t tid_ = 0;
  bool abandoned_ = false;
  bool held_ = false;  // overran while too many lanes were abandoned: refuses calls until its step ends
  bool ended_ = false;
  const std::shared_ptr<StatementInterrupt> interrupt_ = std::make_shared<StatementInterrupt>();
  LaneConnection connection_;  // the lane's thread only
};

SqlLanes::SqlLanes(std::chrono::milliseconds time_limit, LaneLimits limits)
    : board_(std::make_shared<LaneBoard>(time_limit, limits)) {
  watchdog_ = std::thread([this] { watch(); });
  pthread_setname_np(watchdog_.native_handle(), "sql-watch");
}

SqlLanes::~SqlLanes() {
  for (auto& [db, entry] : lanes_) {
    LaneWork close = [](LaneConnection& c) -> ostrel::Result<json> {
      c = {};
      return json(true);
    };
    Reply ignore = [](ostrel::Result<json>) {};
    entry.lane->push(LaneCall::kClose, close, ignore);
  }
  for (auto& [db, entry] : lanes_) entry.lane->wait_done();
  {
    std::lock_guard lock(board_->m);
    board_->stopping = true;
  }
  board_->cv.notify_all();
  watchdog_.join();
}

void SqlLanes::drop_ended() {
  std::erase_if(lanes_, [](auto& item) {
    const auto state = item.second.lane->state();
    return state == SqlLane::State::kEnded || (state == SqlLane::State::kAbandoned && !item.second.loaded);
  });
}

std::vector<std::string> SqlLanes::names() {
  drop_ended();
  std::vector<std::string> out;
  for (const auto& [db, entry] : lanes_) out.push_back(db);
  return out;
}

std::shared_ptr<SqlLane> SqlLanes::start_lane(const std::string& db, bool loaded, LaneCall kind, LaneWork& work,
                                              Reply& reply) {
  auto lane = std::make_shared<SqlLane>(db, board_, loaded);
  lane->push(kind, work, reply);
  // Watched before its first call can start.
  {
    std::lock_guard lock(board_->m);
    board_->watched.push_back(lane);
  }
  try {
    SqlLane::start(lane);
  } catch (const std::system_error& e) {
    lane->fail_queued("cannot start a thread for " + db + ": " + e.what());
    return nullptr;
  }
  return lane;
}

void SqlLanes::run(const std::string& db, LaneCall kind, LaneWork work, Reply reply) {
  drop_ended();
  if (auto it = lanes_.find(db); it != lanes_.end()) {
    Entry& entry = it->second;
    const auto pushed = entry.lane->push(kind, work, reply);
    if (pushed == SqlLane::Push::kAbandoned && kind == LaneCall::kClose) {
      // Its connection goes with the stuck thread; nothing is left to close.
      const bool loaded = entry.loaded;
      lanes_.erase(it);
      return reply(json(loaded));
    }
    if (pushed == SqlLane::Push::kAbandoned && (entry.loaded || kind == LaneCall::kLoad)) {
      // A fresh connection serves the database from now on.
      auto fresh = start_lane(db, entry.loaded, kind, work, reply);
      if (!fresh) return;
      entry.lane = std::move(fresh);
    } else if (pushed != SqlLane::Push::kTaken) {
      lanes_.erase(it);
      return run(db, kind, std::move(work), std::move(reply));
    }
    if (kind != LaneCall::kUse) entry.loaded = kind == LaneCall::kLoad;
    return;
  }
  if (kind == LaneCall::kClose) return reply(json(false));
  if (kind == LaneCall::kUse) return reply(make_error("database " + db + " is not loaded"));
  // A closed database no longer counts once its lane is idle, about to end.
  const auto open = std::count_if(lanes_.begin(), lanes_.end(),
                                  [](auto& item) { return item.second.loaded || item.second.lane->busy(); });
  if (static_cast<std::size_t>(open) >= board_->limits.max_open) {
    return reply(make_error("too many databases open: at most " + std::to_string(board_->limits.max_open) +
                            " at once; close one first"));
  }
  if (auto lane = start_lane(db, false, kind, work, reply)) lanes_.emplace(db, Entry{std::move(lane), true});
}

void SqlLanes::watch() {
  LaneBoard& board = *board_;
  std::unique_lock lock(board.m);
  while (!board.stopping) {
    board.poked = false;
    std::vector<std::shared_ptr<SqlLane>> lanes;
    std::erase_if(board.watched, [&](const std::weak_ptr<SqlLane>& weak) {
      auto lane = weak.lock();
      if (!lane) return true;
      lanes.push_back(std::move(lane));
      return false;
    });
    lock.unlock();
    std::optional<Clock::time_point> next;
    const auto now = Clock::now();
    for (const auto& lane : lanes) {
      if (auto due = lane->check(now)) next = next ? std::min(*next, *due) : *due;
    }
    lanes.clear();
    lock.lock();
    if (board.stopping || board.poked) continue;
    const auto woken = [&] { return board.stopping || board.poked; };
    if (next) {
      board.next_look = *next;
      board.cv.wait_until(lock, *next, woken);
      board.next_look = Clock::time_point::max();
    } else {
      board.idle = true;
      board.cv.wait(lock, woken);
      board.idle = false;
    }
  }
}

}  // namespace ostrel::shell
