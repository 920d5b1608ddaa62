#pragma once
// The transcript index handle: the writer (holding the directory's write
// lock), a reader of the last commit, and the schema, opened together and
// released together. Work queued on the writer becomes durable and visible
// only at commit; an engine released without commit discards it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <xapian.h>

#include "base/result.hpp"
#include "search/transcript_document.hpp"

namespace ostrel::search {

// Budget the index writer may use. Xapian buffers a call's batch until
// commit and has no byte budget, so this is kept for reference only.
inline constexpr std::uint64_t INDEX_WRITER_MEMORY = 50'000'000;

class SearchEngine {
 public:
  // Opens or creates the index in `dir` (made private, created with its
  // parents) and takes its writer lock; fails when another writer holds it.
  static Result<std::unique_ptr<SearchEngine>> open(const std::filesystem::path& dir);
  ~SearchEngine();
  SearchEngine(const SearchEngine&) = delete;
  SearchEngine& operator=(const SearchEngine&) = delete;

  // The committed document whose id is exactly `id`, as a `SearchResult`.
  Result<std::optional<nlohmann::json>> extract_doc_given_id(const std::string& id);
  // Queues the removal of every document with that id added before now.
  Result<void> delete_doc_given_id(const std::string& id);
  // Upserts by id, reporting on `out` what it found and replaced.
  Result<void> add_document_from_struct(const TranscriptDocument& doc, std::ostream& out);
  Result<void> commit();
  // Up to `limit` hits of the query, best first, as `SearchResult` objects.
  Result<nlohmann::json> search(const std::string& query, std::uint64_t limit);

 private:
  struct Key {};

 public:
  SearchEngine(Key, Xapian::WritableDatabase writer, std::filesystem::path dir);

 private:
  Result<void> refresh_reader();

  Xapian::WritableDatabase writer_;
  std::optional<Xapian::Database> reader_;
  std::filesystem::path dir_;
  std::array<std::int64_t, 11> length_totals_{};  // per field, as of the writer's pending state
};

}  // namespace ostrel::search
