#pragma once
// One open SQLite database: statements with bound parameters only, rows as
// JSON objects, SQLite's own error text on failure. An opened database keeps
// to its own file (no ATTACH, DETACH or VACUUM INTO, no extensions, the
// engine's defensive mode), and an answer's rows are capped in size.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

struct sqlite3;

namespace ostrel::shell {

struct SqliteCloser {
  void operator()(sqlite3* db) const;
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

// Default cap of the rows one call answers, in bytes of memory.
inline constexpr std::uint64_t kMaxAnswerBytes = 256ull << 20;

class SqliteDatabase {
 public:
  // Wraps a handle as it is; open() is the way the app opens its files.
  explicit SqliteDatabase(SqliteHandle db, std::uint64_t max_answer_bytes = kMaxAnswerBytes)
      : db_(std::move(db)), max_answer_bytes_(max_answer_bytes) {}
  // Opens (creating) the file and keeps statements to it.
  static ostrel::Result<std::unique_ptr<SqliteDatabase>> open(const std::filesystem::path& file);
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
  ostrel::Result<nlohmann::json> run(const std::string& query, const nlohmann::json& values, bool collect_rows);
  ostrel::Result<void> keep_to_its_file();
  // The engine's last error text, saying why when the authorizer refused.
  std::string engine_error();
  std::string too_large() const;
  SqliteHandle db_;
  std::uint64_t max_answer_bytes_;
  bool denied_ = false;  // set by the authorizer during a statement
};

}  // namespace ostrel::shell
