#pragma once
// One open SQLite database: statements with bound parameters only, rows as
// JSON objects, SQLite's own error text on failure. An opened database keeps
// to its own file (no ATTACH, DETACH or VACUUM INTO, no extensions, the
// engine's defensive mode) and to the settings the shell gives it: a PRAGMA
// may only read, never set. Values and an answer's rows are capped in size,
// the file and the temporary storage in pages, and a statement that runs
// past its time limit is stopped. Files are kept in write-ahead-log mode, so
// a second connection can read and write while another's statement still
// runs.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

struct sqlite3;

namespace ostrel::shell {

struct SqliteCloser {
  void operator()(sqlite3* db) const;
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

// Default cap of the rows one call answers, in bytes of the text that
// reaches the page. The page reads its transcripts a page of rows at a time,
// and its largest row, a transcript of a few hours with its lines and
// minutes, is a few MB: 64 MiB holds a page of long meetings with room to
// spare, and keeps one answer from costing the app and the page gigabytes.
inline constexpr std::uint64_t kMaxAnswerBytes = 64ull << 20;
// The most one value or row may take when a statement writes, and any value
// a call binds. The app's largest row, one meeting, stays under 32 MiB.
inline constexpr int kMaxValueBytes = 48 << 20;
// The most one value or row may take in a statement that only reads: any
// stored row an answer can carry, such as one an earlier version wrote
// without the write bound, still loads.
inline constexpr int kMaxReadValueBytes = static_cast<int>(kMaxAnswerBytes);
// The most a database file may grow to. A library of thousands of long
// meetings takes a few GB; past this a write fails with a clear error, and
// one page cannot fill the disk through a database.
inline constexpr std::uint64_t kMaxDatabaseBytes = 8ull << 30;
// The most the temporary tables of one connection may take (kept in a file,
// not in memory); the app itself makes none.
inline constexpr std::uint64_t kMaxTemporaryBytes = 1ull << 30;
// The most memory the engine may take in the whole process, every database
// together: several times what the largest call needs (a 64 MiB answer, a
// row of 48 MiB), so a call that would take more fails alone.
inline constexpr std::int64_t kEngineHeapBytes = 512ll << 20;
// Default time one call may run its statements.
inline constexpr std::chrono::milliseconds kStatementTimeLimit{60'000};

struct SqliteLimits {
  std::uint64_t max_answer_bytes = kMaxAnswerBytes;
  std::chrono::milliseconds time_limit = kStatementTimeLimit;
  std::uint64_t max_database_bytes = kMaxDatabaseBytes;
  std::uint64_t max_temporary_bytes = kMaxTemporaryBytes;
};

// Sets the engine's memory limits for the process. The engine keeps one
// limit for every connection, so only the shell sets it, once, before any
// database opens; statements cannot change it.
void limit_engine_memory(std::int64_t hard_bytes = kEngineHeapBytes);

// Lets another thread stop the statement a connection runs: the engine's
// own interrupt, which the statement notices at its next step. A database
// opened with it stays reachable through it until the database closes.
class StatementInterrupt {
 public:
  // Safe from any thread; nothing happens while no database is attached.
  void interrupt();

 private:
  friend class SqliteDatabase;
  void attach(sqlite3* db);
  void detach();
  std::mutex m_;
  sqlite3* db_ = nullptr;
};

class SqliteDatabase {
 public:
  // Wraps a handle as it is; open() is the way the app opens its files.
  explicit SqliteDatabase(SqliteHandle db, SqliteLimits limits = {});
  // Opens (creating) the file and keeps statements to it; `interrupt`, when
  // given, can stop its statements from another thread.
  static ostrel::Result<std::unique_ptr<SqliteDatabase>> open(
      const std::filesystem::path& file, SqliteLimits limits = {},
      std::shared_ptr<StatementInterrupt> interrupt = nullptr);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // [rowsAffected, lastInsertId]
  ostrel::Result<nlohmann::json> execute(const std::string& query, const nlohmann::json& values);
  // [{column: value, ...}, ...]
  ostrel::Result<nlohmann::json> select(const std::string& query, const nlohmann::json& values);
  // The same rows packed for the page: the text of every TEXT cell, one
  // after another, then a line break and a last line of JSON,
  // {"columns": [names], "cells": [one per column, row after row]}. A TEXT
  // cell's entry is its length in UTF-16 code units; NULL is null; a number
  // is [number]; a blob is {"blob": [bytes]}. Large text then crosses to the
  // page without being escaped, and the page cuts it out without parsing it.
  ostrel::Result<nlohmann::json> select_packed(const std::string& query, const nlohmann::json& values);
  // Every {query, values} in one transaction; any failure rolls all back.
  ostrel::Result<nlohmann::json> batch(const nlohmann::json& statements);

  // For work inside one engine step (the functions whose cost grows with
  // the square of their inputs): true once the call's time is up or its
  // statement was interrupted, so the step gives up.
  bool should_stop();

 private:
  class TimeLimit;
  static int check_time(void* self);
  ostrel::Result<void> settle_settings();
  ostrel::Result<nlohmann::json> run(const std::string& query, const nlohmann::json& values, bool collect_rows);
  // Runs a statement of the transaction's own outside the time limit, where
  // no interrupt reaches it.
  int exec_unlimited(const char* sql);
  ostrel::Result<void> keep_to_its_file();
  // The engine's last error text, saying why when the authorizer refused.
  std::string engine_error();
  std::string too_large() const;
  SqliteHandle db_;
  SqliteLimits limits_;
  std::shared_ptr<StatementInterrupt> interrupt_;
  std::function<bool()> stop_check_;  // what the interruptible functions ask
  std::string denied_;                                             // why the authorizer refused during a statement
  std::optional<std::chrono::steady_clock::time_point> deadline_;  // while a call runs
};

}  // namespace ostrel::shell
