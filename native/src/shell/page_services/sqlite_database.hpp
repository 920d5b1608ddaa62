#pragma once
// One open SQLite database: statements with bound parameters only, rows as
// JSON objects, SQLite's own error text on failure. An opened database keeps
// to its own file (no ATTACH, DETACH or VACUUM INTO, no extensions, the
// engine's defensive mode), values and an answer's rows are capped in size,
// and a statement that runs past its time limit is stopped. Files are kept
// in write-ahead-log mode, so a second connection can read and write while
// another's statement still runs; statements cannot change that mode.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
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
// The most one value or row may take. The app's largest row, one meeting,
// stays under 32 MiB; nothing bigger is ever built, read or bound.
inline constexpr int kMaxValueBytes = 48 << 20;
// Default time one call may run its statements.
inline constexpr std::chrono::milliseconds kStatementTimeLimit{60'000};

struct SqliteLimits {
  std::uint64_t max_answer_bytes = kMaxAnswerBytes;
  std::chrono::milliseconds time_limit = kStatementTimeLimit;
};

class SqliteDatabase {
 public:
  // Wraps a handle as it is; open() is the way the app opens its files.
  explicit SqliteDatabase(SqliteHandle db, SqliteLimits limits = {});
  // Opens (creating) the file and keeps statements to it.
  static ostrel::Result<std::unique_ptr<SqliteDatabase>> open(const std::filesystem::path& file,
                                                              SqliteLimits limits = {});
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

 private:
  class TimeLimit;
  static int check_time(void* self);
  ostrel::Result<nlohmann::json> run(const std::string& query, const nlohmann::json& values, bool collect_rows);
  // Runs a statement of the transaction's own outside the time limit.
  int exec_unlimited(const char* sql);
  ostrel::Result<void> keep_to_its_file();
  // The engine's last error text, saying why when the authorizer refused.
  std::string engine_error();
  std::string too_large() const;
  SqliteHandle db_;
  SqliteLimits limits_;
  const char* denied_ = nullptr;                                   // why the authorizer refused during a statement
  std::optional<std::chrono::steady_clock::time_point> deadline_;  // while a call runs
  bool timed_out_ = false;  // set when the time limit stopped a statement
};

}  // namespace ostrel::shell
