#include "search/reader_pool.hpp"

#include "search/index_dir.hpp"
#include "search/index_layout.hpp"

namespace ostrel::search {

ReaderPool::Lease::~Lease() {
  if (reader_) pool_->give_back(dir_, std::move(*reader_));
}

Result<ReaderPool::Lease> ReaderPool::lease(const std::filesystem::path& dir) {
  const auto current = current_generation(dir);
  std::optional<IndexReader> kept;
  {
    std::lock_guard lock(mutex_);
    auto& idle = idle_[dir.string()];
    // Readers of a generation compaction has replaced would keep its
    // deleted files on disk: they go as soon as that is seen.
    std::erase_if(idle, [&](const IndexReader& r) { return r.generation() != current; });
    if (!idle.empty()) {
      kept.emplace(std::move(idle.back()));
      idle.pop_back();
    }
  }
  // A reader that cannot move on (its files replaced under it) is opened afresh.
  if (kept && kept->reopen()) return Lease(*this, dir, std::move(*kept));
  kept.reset();
  {
    std::lock_guard lock(mutex_);
    ++opened_;
  }
  // What is opened afresh is checked first: the directory must be private
  // and ours (it is made when missing).
  OSTREL_TRY(ensure_private_dir(dir));
  auto fresh = IndexReader::open(dir);
  if (!fresh) return std::move(fresh).take_error();
  return Lease(*this, dir, std::move(*fresh));
}

void ReaderPool::give_back(const std::filesystem::path& dir, IndexReader reader) {
  std::lock_guard lock(mutex_);
  // The application searches one directory; readers of others (tests, a
  // moved cache) are let go rather than kept open for ever.
  std::erase_if(idle_, [&](const auto& entry) { return entry.first != dir.string(); });
  auto& idle = idle_[dir.string()];
  if (idle.size() < kept_per_dir_) idle.push_back(std::move(reader));
}

std::size_t ReaderPool::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

ReaderPool& command_readers() {
  static ReaderPool pool;
  return pool;
}

}  // namespace ostrel::search
