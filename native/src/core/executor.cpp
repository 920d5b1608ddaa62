#include "core/executor.hpp"

#include <cstdio>
#include <exception>
#include <pthread.h>

namespace ostrel {

Executor::Executor(std::string name, std::size_t threads) : name_(std::move(name)) {
  if (threads == 0) threads = 1;
  workers_.reserve(threads);
  try {
    for (std::size_t i = 0; i < threads; ++i) {
      workers_.emplace_back([this] { work(); });
      pthread_setname_np(workers_.back().native_handle(), name_.substr(0, 15).c_str());
    }
  } catch (...) {
    // The threads already started are joined, so the failure reaches the
    // caller instead of ending the process.
    shutdown();
    throw;
  }
}

Executor::~Executor() { shutdown(); }

void Executor::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(m_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void Executor::spawn_long(std::function<void()> task) {
  std::lock_guard lock(m_);
  if (stopping_) return;
  // Long-lived loops run until their channels close, which may be never: they
  // end with the process rather than being joined.
  std::thread([t = std::move(task), n = name_] {
    try {
      t();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: task failed: %s\n", n.c_str(), e.what());
    }
  }).detach();
}

void Executor::shutdown() {
  {
    std::lock_guard lock(m_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
}

void Executor::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_);
      cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // An ordinary failure never ends the process: a throwing task is reported and dropped.
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: task failed: %s\n", name_.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "%s: task failed\n", name_.c_str());
    }
  }
}

}  // namespace ostrel
