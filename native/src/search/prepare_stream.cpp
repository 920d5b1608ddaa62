/*
 * Runs prepare_document on worker threads into a ring of window_ slots and hands the results back
 * in index order. A worker claims next_ under the mutex, prepares outside it, stores the result or
 * the exception in slot i % window_ and signals ready_. take waits on ready_ for its slot, empties
 * it, advances taken_ and signals room_. The destructor sets stopping_ and joins every worker.
 */
#include "search/prepare_stream.hpp"

#include <algorithm>

namespace ostrel::search {

namespace {
constexpr std::size_t kWindow = 64;
}

unsigned PrepareStream::workers_for(std::size_t count) {
  if (count < 2) return 0;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // For example, 10 documents on 8 cores give min(10, 7, 4) = 4 workers, and 2 documents on 2
  // cores give 1.
  return static_cast<unsigned>(std::min<std::size_t>({count, cores > 1 ? cores - 1 : 1, 4}));
}

PrepareStream::PrepareStream(const std::vector<TranscriptDocument>& docs, unsigned workers)
    : docs_(docs), window_(workers == 0 ? 1 : kWindow), slots_(window_) {
  for (unsigned w = 0; w < workers; ++w) workers_.emplace_back([this] { work(); });
}

PrepareStream::~PrepareStream() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  for (auto& t : workers_) t.join();
}

void PrepareStream::work() {
  for (;;) {
    std::size_t i = 0;
    {
      std::unique_lock lock(mutex_);
      // Claims the next document once its slot is free: at most a window ahead.
      room_.wait(lock, [&] { return stopping_ || next_ >= docs_.size() || next_ < taken_ + window_; });
      if (stopping_ || next_ >= docs_.size()) return;
      i = next_++;
    }
    Slot done;
    try {
      done.prepared.emplace(prepare_document(docs_[i]));
    } catch (...) {
      done.failed = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      slots_[i % window_] = std::move(done);
    }
    ready_.notify_all();
  }
}

PreparedDocument PrepareStream::take(std::size_t i) {
  if (workers_.empty()) return prepare_document(docs_[i]);
  Slot slot;
  {
    std::unique_lock lock(mutex_);
    Slot& s = slots_[i % window_];
    ready_.wait(lock, [&] { return s.prepared.has_value() || s.failed != nullptr; });
    slot = std::move(s);
    s = Slot{};
    taken_ = i + 1;
  }
  room_.notify_all();
  if (slot.failed) std::rethrow_exception(slot.failed);
  return std::move(*slot.prepared);
}

}  // namespace ostrel::search
