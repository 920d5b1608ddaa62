#pragma once
// Index runs on a thread of their own, for tests that search while an index
// grows: each batch one add_transcripts call, as the interface saves them.
#include <atomic>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "search/search.hpp"
#include "search_fixture.hpp"

namespace ostrel::search::testing_support {

// `count` documents "/rec/<batch>-<k>" titled "budget", all with `content`.
inline std::vector<TranscriptDocument> budget_batch(int batch, int count, const std::string& content = "") {
  std::vector<TranscriptDocument> docs;
  for (int k = 0; k < count; ++k) {
    docs.push_back(make_doc("/rec/" + std::to_string(batch) + "-" + std::to_string(k), "budget", content));
  }
  return docs;
}

// Adds `batches` batches, batch b being make_batch(b) under policy_for(b),
// and stops at the first failure. Waits for the thread when it goes, so a
// test that fails half-way leaves no thread behind.
class BackgroundWriter {
 public:
  BackgroundWriter(std::filesystem::path dir, int batches,
                   std::function<std::vector<TranscriptDocument>(int)> make_batch,
                   std::function<CompactionPolicy(int)> policy_for)
      : thread_([this, dir = std::move(dir), batches, make_batch = std::move(make_batch),
                 policy_for = std::move(policy_for)] {
          std::ostringstream out;
          for (int b = 0; b < batches && error_.empty(); ++b) {
            if (auto r = add_transcripts(make_batch(b), dir, out, policy_for(b)); !r) error_ = r.error();
          }
          done_ = true;
        }) {}
  ~BackgroundWriter() {
    if (thread_.joinable()) thread_.join();
  }
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  bool done() const { return done_; }

  // Waits for the last batch; answers the first failure, "" when none.
  std::string finish() {
    if (thread_.joinable()) thread_.join();
    return error_;
  }

 private:
  std::atomic<bool> done_{false};
  std::string error_;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace ostrel::search::testing_support
