/*
 * Keeps an FTS5 table of the eleven transcript columns in a SQLite file, next to an `ids` table
 * that maps each document id to its FTS5 rowid. The constructor opens the file, creates both
 * tables when absent and prepares the four statements that `add` and `search` reuse, resetting
 * each after stepping so it can be bound again. `add` replaces by id (delete the old row, insert,
 * record the new rowid) inside one transaction. `search` builds a MATCH expression from the
 * analyzed tokens and ranks it with bm25.
 */
#include "fts5_peer.hpp"

#include <stdexcept>

#include "search/analyzer.hpp"

namespace ostrel::bench {

Fts5Index::Fts5Index(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  // `sqlite3_open` can hand back a handle even when it fails, so that handle is closed before
  // throwing; `db_` owns the handle only on success.
  if (sqlite3_open(file.c_str(), &raw) != SQLITE_OK) {
    sqlite3_close(raw);
    throw std::runtime_error("cannot open " + file.string());
  }
  db_.reset(raw);
  // In WAL mode writes land in a -wal file beside the database, which `size_bytes` folds back in
  // before measuring.
  exec("PRAGMA journal_mode=WAL");
  exec("CREATE VIRTUAL TABLE IF NOT EXISTS t USING fts5(id UNINDEXED, title, content, sentiment, summary, "
       "action_items, follow_up, arguments, related_topics, main_points, stories, "
       "tokenize = 'unicode61 remove_diacritics 0')");
  // FTS5 cannot index the key column, so ids map to rowids in a side table.
  exec("CREATE TABLE IF NOT EXISTS ids(id TEXT PRIMARY KEY, rid INTEGER NOT NULL)");
  delete_ = prepare("DELETE FROM t WHERE rowid IN (SELECT rid FROM ids WHERE id = ?1)");
  // `last_insert_rowid()` is the rowid of the most recent insert on this connection, so `map_`
  // must step right after `insert_`.
  map_ = prepare("INSERT OR REPLACE INTO ids(id, rid) VALUES (?1, last_insert_rowid())");
  insert_ = prepare("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  // bm25 takes one weight per column, in table order: 0 for id, 2.0 for title, 0.8 for content,
  // 1.0 for sentiment, 1.5 for the rest; lower bm25 scores are better matches, so ascending order
  // puts the best first.
  query_ = prepare(
      "SELECT id, title, content, sentiment, summary, action_items, follow_up, arguments, related_topics, "
      "main_points, stories FROM t WHERE t MATCH ?1 "
      "ORDER BY bm25(t, 0.0, 2.0, 0.8, 1.0, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5) LIMIT ?2");
}

void Fts5Index::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : "sqlite error";
    sqlite3_free(err);
    throw std::runtime_error(message);
  }
}

SqliteStmt Fts5Index::prepare(const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db_.get()));
  }
  return SqliteStmt(raw);
}

void Fts5Index::add(const std::vector<search::TranscriptDocument>& docs) {
  exec("BEGIN");
  for (const auto& d : docs) {
    sqlite3_bind_text(delete_.get(), 1, d.id_str.c_str(), -1, SQLITE_TRANSIENT);
    // An id that is not stored yet matches no rowid, so this delete removes nothing and the insert
    // below is a plain add.
    sqlite3_step(delete_.get());
    sqlite3_reset(delete_.get());
    auto values = d.values();
    for (int i = 0; i < 11; ++i) sqlite3_bind_text(insert_.get(), i + 1, values[i]->c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insert_.get()) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_.get()));
    sqlite3_reset(insert_.get());
    sqlite3_bind_text(map_.get(), 1, d.id_str.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(map_.get());
    sqlite3_reset(map_.get());
  }
  exec("COMMIT");
}

std::size_t Fts5Index::search(const std::string& text, int limit) {
  auto tokens = search::analyze_default(text);
  if (tokens.empty()) return 0;
  std::string match;
  // Tokens "budget" and "review" give `"budget review" OR "budget" OR "review"`; a single token
  // gives just `"budget"`.
  if (tokens.size() > 1) {
    match = "\"";
    for (std::size_t i = 0; i < tokens.size(); ++i) match += (i ? " " : "") + tokens[i].text;
    match += "\"";
  }
  for (const auto& t : tokens) match += (match.empty() ? "\"" : " OR \"") + t.text + "\"";
  sqlite3_bind_text(query_.get(), 1, match.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(query_.get(), 2, limit);
  std::size_t hits = 0;
  std::vector<std::string> row(11);
  // Every column of each hit is copied out, so the timing includes reading results; only the count
  // is returned.
  while (sqlite3_step(query_.get()) == SQLITE_ROW) {
    for (int i = 0; i < 11; ++i) {
      const auto* v = sqlite3_column_text(query_.get(), i);
      row[i] = v ? reinterpret_cast<const char*>(v) : "";
    }
    ++hits;
  }
  sqlite3_reset(query_.get());
  return hits;
}

std::uint64_t Fts5Index::size_bytes() {
  // TRUNCATE copies the WAL into the main file and empties it, so page_count × page_size covers
  // everything indexed.
  exec("PRAGMA wal_checkpoint(TRUNCATE)");
  auto stmt = prepare("SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()");
  sqlite3_step(stmt.get());
  return static_cast<std::uint64_t>(sqlite3_column_int64(stmt.get(), 0));
}

}  // namespace ostrel::bench
