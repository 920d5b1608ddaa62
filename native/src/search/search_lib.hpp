#pragma once
// The transcript index: a read-only view of its last commit (what a search
// uses, so searches never wait for indexing and never keep it waiting), and
// the engine that writes it: the writer (holding the directory's write lock),
// a view of the last commit and the schema, opened together and released
// together. Work queued on the writer becomes durable and visible only at
// commit; an engine released without commit discards it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <xapian.h>

#include "base/result.hpp"
#include "search/index_layout.hpp"
#include "search/prepared_document.hpp"
#include "search/token_dictionary.hpp"
#include "search/transcript_document.hpp"

namespace ostrel::search {

// Budget the index writer may use. Xapian buffers a call's batch until
// commit and has no byte budget, so this is kept for reference only.
inline constexpr std::uint64_t INDEX_WRITER_MEMORY = 50'000'000;

// The last commit of the index, read-only. An index that does not exist yet,
// or one of another layout (which the next writer replaces), reads as empty.
// It reads both databases of the current generation as one, and only a
// pair of their commits that belong together (commit_marks.hpp).
class IndexReader {
 public:
  static Result<IndexReader> open(const std::filesystem::path& dir);

  // Up to `limit` hits of the query, best first, as `SearchResult` objects.
  Result<nlohmann::json> search(const std::string& query, std::uint64_t limit);
  // The committed document whose id is exactly `id`, as a `SearchResult`.
  Result<std::optional<nlohmann::json>> extract_doc_given_id(const std::string& id);
  // Moves to the latest commit of the same generation.
  Result<void> reopen();
  // The generation it reads; none when it read no index.
  const std::optional<Generation>& generation() const { return generation_; }

 private:
  friend class SearchEngine;
  IndexReader() = default;
  // Moves both databases on, then waits while a writer is between the two
  // commits of one (a writer that stopped there is not waited for). Throws
  // what Xapian throws.
  void move_on();
  void settle();
  template <class F>
  auto with_retries(F&& read) -> decltype(read());
  template <class F>
  auto on_latest(F&& read) -> decltype(read());
  // Reads the generation the stub names when compaction has replaced this
  // one; false when it is still current or the new one cannot be opened.
  bool follow_compaction();

  std::optional<Xapian::Database> db_;  // none: the index is empty
  // Handles on db_'s two members; none in the older one-database layout.
  std::optional<Xapian::Database> recent_;
  std::optional<Xapian::Database> compacted_;
  std::optional<Generation> generation_;
};

// Once enough documents have been written since the index was last
// compacted, the generation's two databases are compacted into the next
// generation: B-tree blocks that commits left part-empty, and the blocks
// copy-on-write keeps for the previous commit, are packed (a quarter to a
// third smaller). Until then new documents go to the small recent
// database, whose commits rewrite only its own blocks. Counting documents,
// not bytes, keeps a single save from compacting. A share of the index
// between compactions keeps their cost a constant factor of the indexing
// and the recent database small; a large call (a whole re-index) always
// ends compacted.
struct CompactionPolicy {
  std::uint64_t min_documents = 200;   // written since the last compaction
  double share = 0.2;                  // of the documents there were after it
  std::uint64_t large_call = 2000;     // documents written by the call itself
};

class SearchEngine {
 public:
  // Opens or creates the index in `dir` (made private, created with its
  // parents) and takes its writer lock; fails when another writer holds it.
  static Result<std::unique_ptr<SearchEngine>> open(const std::filesystem::path& dir);
  ~SearchEngine();
  SearchEngine(const SearchEngine&) = delete;
  SearchEngine& operator=(const SearchEngine&) = delete;

  Result<std::optional<nlohmann::json>> extract_doc_given_id(const std::string& id);
  // Queues the removal of every document with that id added before now.
  Result<void> delete_doc_given_id(const std::string& id);
  // Queues the removal of every document whose id is not among `ids`;
  // answers how many ids go.
  Result<std::size_t> keep_only(const std::vector<std::string>& ids);
  // Upserts by id, reporting on `out` what it found and replaced.
  Result<void> add_document_from_struct(const TranscriptDocument& doc, std::ostream& out);
  // The same with the document's index-free part done beforehand (on a
  // worker thread, say); `prepared` must come from `doc`.
  Result<void> add_prepared(const TranscriptDocument& doc, PreparedDocument prepared, std::ostream& out);
  Result<void> commit();
  Result<nlohmann::json> search(const std::string& query, std::uint64_t limit);
  // After a commit: compacts the index into its next generation when the
  // policy asks for it, and releases the writer either way (the engine can
  // only be destroyed afterwards). True when it compacted.
  Result<bool> compact_if_grown(const CompactionPolicy& policy);

 private:
  struct Key {};

 public:
  SearchEngine(Key, Xapian::WritableDatabase recent, Xapian::WritableDatabase compacted, std::filesystem::path dir,
               Generation generation, IndexReader reader);

 private:
  void begin_transactions();
  // Queues the removal of every document holding the key term. Throws what Xapian throws.
  void delete_term(const std::string& term);

  Xapian::WritableDatabase recent_;     // takes every new document
  Xapian::WritableDatabase compacted_;  // only loses documents, replaced or removed
  std::filesystem::path dir_;
  Generation generation_;
  IndexReader reader_;
  std::array<std::int64_t, 11> length_totals_{};  // per field, as of the writer's pending state
  std::uint64_t written_ = 0;                     // documents added since the last compaction, committed
  std::uint64_t written_here_ = 0;                // by this engine
  std::uint64_t mark_ = 0;                        // the compacted database's commit mark
  std::vector<Xapian::docid> removed_;            // from the compacted database, pending
  Xapian::docid next_docid_ = 1;                  // above every id either database ever gave
  TokenNumbering numbering_;
};

}  // namespace ostrel::search
