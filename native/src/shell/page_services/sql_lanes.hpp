#pragma once
// The threads the SQL service runs statements on: one lane per open database,
// its calls in the order they came, so a slow statement holds no other
// database. A call still running at its time limit is interrupted: the
// engine stops it at its next step. One step can run for minutes (a
// function of the engine's that does not look at the interrupt), so a call
// still running a margin past the limit gets its lane abandoned: the
// thread drops to the lowest CPU priority at once, the lane's calls fail at
// once, a fresh lane with a new connection serves the database from then on,
// and the stuck thread closes its connection and ends when its step does.
// Past a few such threads, a lane past its time is held instead: its calls
// are refused until its step ends, and no thread is started for it. Lanes
// end on close; open and abandoned lanes are both bounded.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/contract/service.hpp"
#include "shell/page_services/sqlite_database.hpp"

namespace ostrel::shell {

struct LaneLimits {
  std::chrono::milliseconds margin{5'000};  // a call running this long past the time limit is abandoned
  std::size_t max_open = 8;                 // databases at once
  std::size_t max_abandoned = 4;            // stuck threads with a fresh lane started in their place
};

// What a lane's calls work on, on the lane's thread only.
struct LaneConnection {
  std::unique_ptr<SqliteDatabase> database;
  // What the lane stops a call's statement with; a database opened for the
  // lane takes it.
  std::shared_ptr<StatementInterrupt> interrupt;
  // The page has loaded the database and not closed it: a fresh lane opens
  // it at its first call, and a lane not loaded ends once it has no call.
  bool loaded = false;
};

using LaneWork = std::function<ostrel::Result<nlohmann::json>(LaneConnection&)>;

enum class LaneCall {
  kLoad,   // may start a lane
  kClose,  // answered true when its lane is abandoned before it runs
  kUse,    // needs a lane the page has loaded
};

class SqlLane;
struct LaneBoard;

class SqlLanes {
 public:
  // `time_limit`: the statements' own, which the errors name.
  SqlLanes(std::chrono::milliseconds time_limit, LaneLimits limits);
  // Every lane finishes its calls and closes (one past its time is
  // abandoned meanwhile); abandoned lanes end on their own.
  ~SqlLanes();
  SqlLanes(const SqlLanes&) = delete;
  SqlLanes& operator=(const SqlLanes&) = delete;

  // Runs `work` on the lane of `db` after the calls sent before it and
  // answers through `reply`. Call from one thread only.
  void run(const std::string& db, LaneCall kind, LaneWork work, Reply reply);
  // The databases with a lane, loaded or still closing.
  std::vector<std::string> names();

 private:
  struct Entry {
    std::shared_ptr<SqlLane> lane;
    bool loaded = false;  // as the page's calls left it: load sets it, close clears it
  };
  void drop_ended();
  // A new lane with this call as its first; null, the call answered, when
  // no thread can be started.
  std::shared_ptr<SqlLane> start_lane(const std::string& db, bool loaded, LaneCall kind, LaneWork& work, Reply& reply);
  void watch();

  std::shared_ptr<LaneBoard> board_;
  std::map<std::string, Entry> lanes_;
  std::thread watchdog_;
};

}  // namespace ostrel::shell
