#include "shell/page_services/sqlite_database.hpp"

#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <utility>

#include "platform/utf8.hpp"
#include "shell/page_services/raw_answer.hpp"

namespace ostrel::shell {
using nlohmann::json;

namespace {

struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

bool only_whitespace_or_semicolons(const char* text) {
  for (; *text; ++text) {
    if (!std::isspace(static_cast<unsigned char>(*text)) && *text != ';') return false;
  }
  return true;
}

// Values bind by their JSON kind: null, text and number as such (numbers as
// 64-bit floats), anything else (booleans) as its JSON text.
int bind_value(sqlite3_stmt* stmt, int index, const json& value) {
  if (value.is_null()) return sqlite3_bind_null(stmt, index);
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // The values outlive the statement: no copy.
    return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  }
  if (value.is_number()) return sqlite3_bind_double(stmt, index, value.get<double>());
  std::string text = value.dump();
  return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// About what the answer's rows take in memory: a row's entry, and for each
// column its entry with the name, plus a text's bytes or a blob's list of
// numbers (16 bytes a byte).
constexpr std::uint64_t kRowCost = 80;
constexpr std::uint64_t kColumnCost = 112;

std::uint64_t column_cost(sqlite3_stmt* stmt, int column) {
  const int type = sqlite3_column_type(stmt, column);
  // For a zero-filled blob this reads the size without filling it.
  const auto bytes = static_cast<std::uint64_t>(sqlite3_column_bytes(stmt, column));
  std::uint64_t cost = kColumnCost + std::strlen(sqlite3_column_name(stmt, column));
  if (type == SQLITE_TEXT) cost += bytes;
  if (type == SQLITE_BLOB) cost += bytes * 16;
  return cost;
}

// Statements may not open or create other database files: attaching,
// detaching and VACUUM INTO (which attaches its target) are refused.
int refuse_other_files(void* denied, int action, const char*, const char*, const char*, const char*) {
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) {
    *static_cast<bool*>(denied) = true;
    return SQLITE_DENY;
  }
  return SQLITE_OK;
}

// The engine's last error text; one text for a refusal of the authorizer,
// which the engine words "not authorized" when preparing and "authorization
// denied" when a running VACUUM INTO is refused.
std::string engine_error(sqlite3* db, bool& denied) {
  if (std::exchange(denied, false) && sqlite3_errcode(db) == SQLITE_AUTH)
    return "not authorized: ATTACH, DETACH and VACUUM INTO are not allowed";
  return sqlite3_errmsg(db);
}

json column_value(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return json(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
      return json(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      return json(platform::to_utf8_lossy(std::string_view(text, sqlite3_column_bytes(stmt, column))));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      json list = json::array();
      for (int i = 0, n = sqlite3_column_bytes(stmt, column); i < n; ++i) list.push_back(bytes[i]);
      return list;
    }
    default:
      return json(nullptr);
  }
}

}  // namespace

ostrel::Result<std::unique_ptr<SqliteDatabase>> SqliteDatabase::open(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  SqliteHandle handle(raw);
  if (rc != SQLITE_OK) return make_error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  sqlite3_busy_timeout(raw, 5000);
  sqlite3_extended_result_codes(raw, 1);
  auto database = std::make_unique<SqliteDatabase>(std::move(handle));
  OSTREL_TRY(database->keep_to_its_file());
  return database;
}

ostrel::Result<void> SqliteDatabase::keep_to_its_file() {
  sqlite3* db = db_.get();
  // No statement reaches another file, loads code or edits the file's
  // structure behind the engine's back.
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr) != SQLITE_OK ||
      sqlite3_set_authorizer(db, refuse_other_files, &denied_) != SQLITE_OK)
    return make_error(sqlite3_errmsg(db));
  return {};
}

std::string SqliteDatabase::engine_error() { return shell::engine_error(db_.get(), denied_); }

void SqliteCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

namespace {

// The statement with its values bound; null for a text without a statement.
ostrel::Result<Statement> prepare_bound(sqlite3* db, bool& denied, const std::string& query, const json& values) {
  if (!values.is_null() && !values.is_array()) return make_error("values must be an array");
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  denied = false;
  if (sqlite3_prepare_v2(db, query.c_str(), static_cast<int>(query.size()), &raw, &tail) != SQLITE_OK)
    return make_error(engine_error(db, denied));
  Statement stmt(raw);
  if (!stmt) return Statement();  // empty text or only a comment
  // One statement per call keeps the placeholders unambiguous.
  if (tail && !only_whitespace_or_semicolons(tail)) return make_error("only one statement per call is supported");

  std::size_t count = values.is_array() ? values.size() : 0;
  int expected = sqlite3_bind_parameter_count(stmt.get());
  if (static_cast<std::size_t>(expected) != count)
    return make_error("the statement has " + std::to_string(expected) + " parameters but " + std::to_string(count) +
                      " values were given");
  for (std::size_t i = 0; i < count; ++i) {
    if (bind_value(stmt.get(), static_cast<int>(i) + 1, values[i]) != SQLITE_OK) return make_error(sqlite3_errmsg(db));
  }
  return stmt;
}

}  // namespace

std::string SqliteDatabase::too_large() const {
  return "query result too large: the rows would take more than " + std::to_string(max_answer_bytes_ >> 20) +
         " MiB; select fewer rows or columns";
}

ostrel::Result<json> SqliteDatabase::run(const std::string& query, const json& values, bool collect_rows) {
  Statement stmt = OSTREL_TRY(prepare_bound(db_.get(), denied_, query, values));
  if (!stmt) return json::array({0, 0});

  sqlite3_int64 changes_before = sqlite3_total_changes64(db_.get());
  json rows = json::array();
  int columns = sqlite3_column_count(stmt.get());
  std::uint64_t answer_bytes = 0;
  for (;;) {
    int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return make_error(engine_error());
    if (!collect_rows) continue;
    json row = json::object();
    answer_bytes += kRowCost;
    for (int c = 0; c < columns; ++c) {
      // Counted before the value is read, so an oversized one is never built.
      answer_bytes += column_cost(stmt.get(), c);
      if (answer_bytes > max_answer_bytes_) return make_error(too_large());
      row[sqlite3_column_name(stmt.get(), c)] = column_value(stmt.get(), c);
    }
    rows.push_back(std::move(row));
  }
  if (collect_rows) return rows;
  // Total changes, not sqlite3_changes(): that one keeps the count of an
  // earlier statement after DDL.
  sqlite3_int64 affected = sqlite3_total_changes64(db_.get()) - changes_before;
  return json::array({affected, static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_.get()))});
}

ostrel::Result<json> SqliteDatabase::execute(const std::string& query, const json& values) {
  return run(query, values, false);
}

ostrel::Result<json> SqliteDatabase::select(const std::string& query, const json& values) {
  return run(query, values, true);
}

namespace {

// Appends valid UTF-8 text (invalid sequences as U+FFFD) and answers its
// length in UTF-16 code units: one per sequence, two for a four-byte one.
std::size_t append_utf16_counted(json::binary_t::container_type& out, std::string_view text) {
  std::size_t units = 0;
  bool ascii = true;
  for (unsigned char c : text) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    out.insert(out.end(), text.begin(), text.end());
    return text.size();
  }
  const std::string valid = platform::to_utf8_lossy(text);
  for (unsigned char c : valid) {
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  out.insert(out.end(), valid.begin(), valid.end());
  return units;
}

}  // namespace

ostrel::Result<json> SqliteDatabase::select_packed(const std::string& query, const json& values) {
  Statement stmt = OSTREL_TRY(prepare_bound(db_.get(), denied_, query, values));
  json columns = json::array();
  json cells = json::array();
  json::binary_t::container_type packed;
  if (stmt) {
    const int count = sqlite3_column_count(stmt.get());
    for (int c = 0; c < count; ++c) columns.push_back(platform::to_utf8_lossy(sqlite3_column_name(stmt.get(), c)));
    std::uint64_t answer_bytes = 0;
    for (;;) {
      int rc = sqlite3_step(stmt.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return make_error(engine_error());
      answer_bytes += kRowCost;
      for (int c = 0; c < count; ++c) {
        // Counted before the value is read, so an oversized one is never built.
        answer_bytes += column_cost(stmt.get(), c);
        if (answer_bytes > max_answer_bytes_) return make_error(too_large());
        if (sqlite3_column_type(stmt.get(), c) == SQLITE_TEXT) {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), c));
          cells.push_back(append_utf16_counted(packed, std::string_view(text, sqlite3_column_bytes(stmt.get(), c))));
          continue;
        }
        json value = column_value(stmt.get(), c);
        if (value.is_null()) cells.push_back(nullptr);
        else if (value.is_number()) cells.push_back(json::array({std::move(value)}));
        else cells.push_back(json{{"blob", std::move(value)}});
      }
    }
  }
  // The header goes last, after the one line break that it never contains.
  const std::string header = json{{"columns", std::move(columns)}, {"cells", std::move(cells)}}.dump(
      -1, ' ', false, json::error_handler_t::replace);
  packed.push_back('\n');
  packed.insert(packed.end(), header.begin(), header.end());
  return raw_text_answer(std::move(packed));
}

ostrel::Result<json> SqliteDatabase::batch(const json& statements) {
  if (!statements.is_array()) return make_error("statements must be an array");
  for (const auto& s : statements) {
    if (!s.is_object() || !s.contains("query") || !s["query"].is_string())
      return make_error("every statement needs a `query` text");
  }
  if (sqlite3_get_autocommit(db_.get()) == 0) return make_error("a transaction is already open on this database");
  if (sqlite3_exec(db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return make_error(sqlite3_errmsg(db_.get()));
  json results = json::array();
  for (const auto& s : statements) {
    auto result = run(s["query"].get<std::string>(), s.value("values", json::array()), false);
    if (!result) {
      sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      return make_error(result.error());
    }
    results.push_back(std::move(*result));
  }
  if (sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db_.get());
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return make_error(message);
  }
  return results;
}

}  // namespace ostrel::shell
