#pragma once
// Prepares a call's documents on worker threads and hands them to the
// writer in call order. Workers run at most a window ahead of the writer,
// so a whole re-index never holds all its documents prepared at once.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "search/prepared_document.hpp"

namespace ostrel::search {

class PrepareStream {
 public:
  // `docs` must outlive the stream. With no workers, each document is
  // prepared when taken.
  PrepareStream(const std::vector<TranscriptDocument>& docs, unsigned workers);
  ~PrepareStream();
  PrepareStream(const PrepareStream&) = delete;
  PrepareStream& operator=(const PrepareStream&) = delete;

  // Document `i`, prepared; takes 0, 1, 2, ... in turn. Rethrows what its
  // preparation threw.
  PreparedDocument take(std::size_t i);

  // Workers for a call of `count` documents: none for a single save.
  static unsigned workers_for(std::size_t count);

 private:
  struct Slot {
    std::optional<PreparedDocument> prepared;
    std::exception_ptr failed;
  };
  void work();

  const std::vector<TranscriptDocument>& docs_;
  const std::size_t window_;
  std::vector<Slot> slots_;  // by document index modulo window_
  std::mutex mutex_;
  std::condition_variable ready_;  // a slot was filled
  std::condition_variable room_;   // the writer took one
  std::size_t next_ = 0;           // the next document a worker claims
  std::size_t taken_ = 0;          // documents the writer has taken
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace ostrel::search
