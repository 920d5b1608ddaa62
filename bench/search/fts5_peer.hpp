#pragma once
// The peer a user would otherwise pick: SQLite FTS5 over the same eleven
// fields, ranked by bm25() with the same per-field weights.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "search/transcript_document.hpp"

namespace ostrel::bench {

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

class Fts5Index {
 public:
  explicit Fts5Index(const std::filesystem::path& file);
  // Upserts by id in one transaction, as add_transcripts does.
  void add(const std::vector<search::TranscriptDocument>& docs);
  // Runs the query (a phrase of all words or-ed with each word) and reads
  // every column of up to `limit` hits; answers the hit count.
  std::size_t search(const std::string& text, int limit);
  std::uint64_t size_bytes();

 private:
  void exec(const char* sql);
  SqliteStmt prepare(const char* sql);

  SqliteDb db_;
  SqliteStmt delete_;
  SqliteStmt insert_;
  SqliteStmt map_;
  SqliteStmt query_;
};

}  // namespace ostrel::bench
