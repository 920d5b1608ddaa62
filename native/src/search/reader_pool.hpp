#pragma once
// Readers kept open between searches. Opening a reader costs more than a
// rare word's whole search, so each search leases one that is already open
// and moves it to the last commit first: Xapian's reopen when its generation
// is still current (a check of the revision, tables reread only when it
// changed), a fresh reader when compaction switched the generation. Each
// reader serves one search at a time; concurrent searches lease their own.
// Readers are kept for the directory searched last only.
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "search/search_lib.hpp"

namespace ostrel::search {

class ReaderPool {
 public:
  // A reader on loan; it goes back to the pool when the lease ends, unless
  // it was discarded.
  class Lease {
   public:
    Lease(ReaderPool& pool, std::filesystem::path dir, IndexReader reader)
        : pool_(&pool), dir_(std::move(dir)), reader_(std::move(reader)) {}
    Lease(Lease&& other) noexcept
        : pool_(other.pool_), dir_(std::move(other.dir_)), reader_(std::move(other.reader_)) {
      other.reader_.reset();
    }
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    IndexReader& reader() { return *reader_; }
    // A reader that failed is not trusted with the next search.
    void discard() { reader_.reset(); }

   private:
    ReaderPool* pool_;
    std::filesystem::path dir_;
    std::optional<IndexReader> reader_;
  };

  explicit ReaderPool(std::size_t kept_per_dir = 4) : kept_per_dir_(kept_per_dir) {}

  // A reader of `dir`'s last commit. Before a reader is opened afresh the
  // directory is made sure of (ensure_private_dir); a refused one fails.
  Result<Lease> lease(const std::filesystem::path& dir);
  // Readers opened so far (the others were reused).
  std::size_t opened() const;

 private:
  void give_back(const std::filesystem::path& dir, IndexReader reader);

  const std::size_t kept_per_dir_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<IndexReader>> idle_;
  std::size_t opened_ = 0;
};

// The pool of the `search_transcripts` command.
ReaderPool& command_readers();

}  // namespace ostrel::search
