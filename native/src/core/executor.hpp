#pragma once
// A fixed pool of threads that runs queued tasks, and dedicated threads for
// long-lived loops, so a loop never occupies a pool thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel {

class Executor {
 public:
  // Throws std::system_error when a thread cannot be started.
  Executor(std::string name, std::size_t threads);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Queues a task; tasks beyond the pool wait their turn.
  void spawn(std::function<void()> task);
  // Runs a long-lived task on a detached thread of its own; it ends by itself
  // or with the process.
  void spawn_long(std::function<void()> task);
  // Finishes queued tasks, then joins the pool.
  void shutdown();
  std::size_t size() const { return workers_.size(); }
  const std::string& name() const { return name_; }

 private:
  void work();
  std::string name_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace ostrel
