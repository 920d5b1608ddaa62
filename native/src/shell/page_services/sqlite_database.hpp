#pragma once
// One open SQLite database: statements with bound parameters only, rows as
// JSON objects, SQLite's own error text on failure.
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

class SqliteDatabase {
 public:
  explicit SqliteDatabase(SqliteHandle db) : db_(std::move(db)) {}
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
  SqliteHandle db_;
};

}  // namespace ostrel::shell
