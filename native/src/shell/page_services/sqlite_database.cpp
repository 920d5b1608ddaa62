#include "shell/page_services/sqlite_database.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/utf8.hpp"
#include "shell/page_services/interruptible_functions.hpp"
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

// Sizes of what an answer's rows become: the text that reaches the page and
// what its rows take in memory on the way, counted before a value is read
// so an oversized one is never built.

std::uint64_t digits(std::uint64_t n) {
  std::uint64_t count = 1;
  while (n >= 10) n /= 10, ++count;
  return count;
}

// The JSON text of a number, as the answer will carry it.
std::uint64_t number_text_size(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_INTEGER) {
    const sqlite3_int64 n = sqlite3_column_int64(stmt, column);
    return n < 0 ? 1 + digits(0 - static_cast<std::uint64_t>(n)) : digits(static_cast<std::uint64_t>(n));
  }
  return json(sqlite3_column_double(stmt, column)).dump().size();
}

// A text inside JSON quotes: escapes take two bytes, control characters six.
std::uint64_t escaped_size(std::string_view text) {
  std::uint64_t size = 2 + text.size();
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') size += 1;
    else if (c < 0x20) size += 5;
  }
  return size;
}

// A blob becomes a list of numbers: in memory 16 bytes a byte, more than its
// text ("255,") ever takes.
constexpr std::uint64_t kBlobByteCost = 16;
// What the rows take in memory while the answer is built, besides their
// text: a row's object, and each value's entry with its name (rows as
// objects) or its entry in the list of cells (packed rows).
constexpr std::uint64_t kRowCost = 80;
constexpr std::uint64_t kColumnCost = 112;
constexpr std::uint64_t kCellCost = 16;
constexpr std::uint64_t kNumberListCost = 64;

// The size of one value in the answer. `raw_text`: a TEXT value crosses as
// its bytes with its length in the header (packed rows), not as JSON text.
// A blob or text is sized from its length before anything else is read, so
// a value bigger than what is `left` is refused unread.
std::optional<std::uint64_t> value_size(sqlite3_stmt* stmt, int column, bool raw_text, std::uint64_t left) {
  const int type = sqlite3_column_type(stmt, column);
  if (type == SQLITE_NULL) return 4;
  // In packed rows a number is a list of one, which takes a list's memory.
  if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
    return number_text_size(stmt, column) + (raw_text ? 2 + kNumberListCost : 0);
  // For a zero-filled blob this reads the size without filling it.
  const auto bytes = static_cast<std::uint64_t>(sqlite3_column_bytes(stmt, column));
  if (type == SQLITE_BLOB) return bytes > left / kBlobByteCost ? std::nullopt : std::optional(bytes * kBlobByteCost);
  if (bytes > left) return std::nullopt;
  if (raw_text) return bytes + digits(bytes);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return escaped_size(std::string_view(text, bytes));
}

// Counts an answer's size as its rows are added and says when it passes the cap.
class AnswerSize {
 public:
  explicit AnswerSize(std::uint64_t cap) : cap_(cap) {}
  // False once the value would take the answer past the cap.
  bool add_value(sqlite3_stmt* stmt, int column, bool raw_text, std::uint64_t overhead) {
    if (!add(overhead)) return false;
    auto size = value_size(stmt, column, raw_text, cap_ - used_);
    return size && add(*size + 1);
  }
  bool add(std::uint64_t bytes) {
    if (bytes > cap_ - used_) return false;
    used_ += bytes;
    return true;
  }

 private:
  std::uint64_t cap_;
  std::uint64_t used_ = 0;
};

// PRAGMAs whose argument names what to read (a table, an index, how many
// errors to list), not a value to set.
constexpr const char* kReadingPragmas[] = {
    "foreign_key_check", "foreign_key_list", "index_info", "index_list", "index_xinfo",
    "integrity_check",   "quick_check",      "table_info", "table_list", "table_xinfo",
};

bool reads_with_argument(const char* pragma) {
  for (const char* name : kReadingPragmas) {
    if (sqlite3_stricmp(pragma, name) == 0) return true;
  }
  return false;
}

// Statements may not open or create other database files: attaching,
// detaching and VACUUM INTO (which attaches its target) are refused. Nor may
// they change a setting: the shell sets the journal mode, where temporary
// tables go, how far a file may grow and how much memory the engine takes,
// and some of those reach every database of the process. A PRAGMA may read
// any of them.
int refuse_outside_reach(void* denied, int action, const char* arg1, const char* arg2, const char*, const char*) {
  auto& why = *static_cast<std::string*>(denied);
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) {
    why = "ATTACH, DETACH and VACUUM INTO are not allowed";
    return SQLITE_DENY;
  }
  if (action == SQLITE_PRAGMA && arg1 && arg2 && !reads_with_argument(arg1)) {
    why = std::string("PRAGMA ") + arg1 + " may only be read";
    return SQLITE_DENY;
  }
  return SQLITE_OK;
}

// "48 MiB", "8 GiB".
std::string size_text(std::uint64_t bytes) {
  if (bytes >= (1ull << 30) && bytes % (1ull << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  return std::to_string(bytes >> 20) + " MiB";
}

// The engine's last error text; one text for a refusal of the authorizer,
// which the engine words "not authorized" when preparing and "authorization
// denied" when a running VACUUM INTO is refused, and the bound for a value
// too big or a file full.
std::string engine_error(sqlite3* db, std::string& denied, const SqliteLimits& limits) {
  const std::string why = std::exchange(denied, {});
  const int code = sqlite3_errcode(db) & 0xff;
  // Only the shell interrupts, preparing or running: the call's time is up.
  if (code == SQLITE_INTERRUPT) {
    const auto limit = std::chrono::duration<double>(limits.time_limit).count();
    return "statement stopped: it ran longer than the time limit of " + json(limit).dump() +
           " s; select or change fewer rows at a time";
  }
  if (!why.empty() && code == SQLITE_AUTH) return "not authorized: " + why;
  if (code == SQLITE_TOOBIG) {
    const auto in_force = static_cast<std::uint64_t>(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1));
    return std::string(sqlite3_errmsg(db)) + ": a value or row may take at most " + size_text(in_force);
  }
  if (code == SQLITE_FULL)
    return std::string(sqlite3_errmsg(db)) + ": a database may take at most " + size_text(limits.max_database_bytes) +
           " and its temporary tables " + size_text(limits.max_temporary_bytes) + "; remove rows to make room";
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

void limit_engine_memory(std::int64_t hard_bytes) {
  sqlite3_hard_heap_limit64(hard_bytes);
  // Caches give memory back well before a statement is refused any.
  sqlite3_soft_heap_limit64(hard_bytes / 2);
}

void StatementInterrupt::interrupt() {
  std::lock_guard lock(m_);
  if (db_) sqlite3_interrupt(db_);
}

void StatementInterrupt::attach(sqlite3* db) {
  std::lock_guard lock(m_);
  db_ = db;
}

void StatementInterrupt::detach() {
  std::lock_guard lock(m_);
  db_ = nullptr;
}

// Stops the statements of one call once its time is up; the handler is
// asked every few thousand steps of the engine.
class SqliteDatabase::TimeLimit {
 public:
  explicit TimeLimit(SqliteDatabase& db) : db_(db) {
    db_.deadline_ = std::chrono::steady_clock::now() + db_.limits_.time_limit;
  }
  ~TimeLimit() { db_.deadline_.reset(); }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

 private:
  SqliteDatabase& db_;
};

int SqliteDatabase::check_time(void* self) {
  auto* db = static_cast<SqliteDatabase*>(self);
  return db->deadline_ && std::chrono::steady_clock::now() >= *db->deadline_ ? 1 : 0;
}

bool SqliteDatabase::should_stop() { return sqlite3_is_interrupted(db_.get()) || check_time(this) != 0; }

SqliteDatabase::SqliteDatabase(SqliteHandle db, SqliteLimits limits) : db_(std::move(db)), limits_(limits) {
  constexpr int kStepsBetweenChecks = 10000;
  sqlite3_progress_handler(db_.get(), kStepsBetweenChecks, &SqliteDatabase::check_time, this);
}

SqliteDatabase::~SqliteDatabase() {
  if (interrupt_) interrupt_->detach();
}

int SqliteDatabase::exec_unlimited(const char* sql) {
  deadline_.reset();
  // The lane's interrupt may come late, as the transaction ends: a ROLLBACK
  // it stopped would leave the batch's writes open on this connection.
  if (interrupt_) interrupt_->detach();
  const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
  if (interrupt_) interrupt_->attach(db_.get());
  return rc;
}

ostrel::Result<std::unique_ptr<SqliteDatabase>> SqliteDatabase::open(const std::filesystem::path& file,
                                                                     SqliteLimits limits,
                                                                     std::shared_ptr<StatementInterrupt> interrupt) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  SqliteHandle handle(raw);
  if (rc != SQLITE_OK) return make_error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  sqlite3_busy_timeout(raw, 5000);
  sqlite3_extended_result_codes(raw, 1);
  auto database = std::make_unique<SqliteDatabase>(std::move(handle), limits);
  if (interrupt) {
    interrupt->attach(raw);
    database->interrupt_ = std::move(interrupt);
  }
  OSTREL_TRY(database->settle_settings());
  OSTREL_TRY(database->keep_to_its_file());
  return database;
}

namespace {

// One number a PRAGMA reads, 0 when it reads none.
std::int64_t pragma_number(sqlite3* db, const char* pragma) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, pragma, -1, &raw, nullptr) != SQLITE_OK) return 0;
  Statement stmt(raw);
  return sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

// How many pages of the schema's size fit in `bytes`, at least one.
std::int64_t pages_in(sqlite3* db, const char* schema, std::uint64_t bytes) {
  const std::int64_t page = pragma_number(db, (std::string("PRAGMA ") + schema + ".page_size").c_str());
  return page > 0 ? std::max<std::int64_t>(1, static_cast<std::int64_t>(bytes) / page) : 1;
}

}  // namespace

// The settings statements may read but not change, set before the
// authorizer that refuses the change.
ostrel::Result<void> SqliteDatabase::settle_settings() {
  sqlite3* db = db_.get();
  // Readers and a writer on separate connections do not wait for each
  // other; a file that cannot change keeps its mode and works as before.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  // Temporary tables go to a file bounded like the database, not to memory
  // that the engine shares with every database of the process. A file
  // already larger than its bound keeps its size and takes no more.
  const std::string settings = "PRAGMA temp_store=FILE; PRAGMA main.max_page_count=" +
                               std::to_string(pages_in(db, "main", limits_.max_database_bytes)) +
                               "; PRAGMA temp.max_page_count=" +
                               std::to_string(pages_in(db, "temp", limits_.max_temporary_bytes)) + ";";
  if (sqlite3_exec(db, settings.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return make_error(sqlite3_errmsg(db));
  return {};
}

ostrel::Result<void> SqliteDatabase::keep_to_its_file() {
  sqlite3* db = db_.get();
  // No statement reaches another file, loads code or edits the file's
  // structure behind the engine's back.
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  // LIKE and GLOB take time in proportion to the text times the pattern,
  // inside one step: with a pattern of 256 bytes one call on the longest
  // value a statement can read stays within the time limit.
  constexpr int kMaxLikePatternBytes = 256;
  sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kMaxLikePatternBytes);
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr) != SQLITE_OK ||
      sqlite3_set_authorizer(db, refuse_outside_reach, &denied_) != SQLITE_OK)
    return make_error(sqlite3_errmsg(db));
  stop_check_ = [this] { return should_stop(); };
  if (install_interruptible_functions(db, &stop_check_) != SQLITE_OK) return make_error(sqlite3_errmsg(db));
  return {};
}

std::string SqliteDatabase::engine_error() { return shell::engine_error(db_.get(), denied_, limits_); }

void SqliteCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

namespace {

// The statement with its values bound; null for a text without a statement.
// A call binds and writes values of at most kMaxValueBytes; a statement that
// only reads may read stored values of up to kMaxReadValueBytes.
ostrel::Result<Statement> prepare_bound(sqlite3* db, std::string& denied, const SqliteLimits& limits,
                                        const std::string& query, const json& values) {
  if (!values.is_null() && !values.is_array()) return make_error("values must be an array");
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  denied.clear();
  if (sqlite3_prepare_v2(db, query.c_str(), static_cast<int>(query.size()), &raw, &tail) != SQLITE_OK)
    return make_error(engine_error(db, denied, limits));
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
    if (bind_value(stmt.get(), static_cast<int>(i) + 1, values[i]) != SQLITE_OK)
      return make_error(engine_error(db, denied, limits));
  }
  if (sqlite3_stmt_readonly(stmt.get())) sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxReadValueBytes);
  return stmt;
}

}  // namespace

std::string SqliteDatabase::too_large() const {
  return "query result too large: the rows would take more than " + std::to_string(limits_.max_answer_bytes >> 20) +
         " MiB; select fewer rows or columns";
}

ostrel::Result<json> SqliteDatabase::run(const std::string& query, const json& values, bool collect_rows) {
  Statement stmt = OSTREL_TRY(prepare_bound(db_.get(), denied_, limits_, query, values));
  if (!stmt) return json::array({0, 0});

  sqlite3_int64 changes_before = sqlite3_total_changes64(db_.get());
  json rows = json::array();
  const int columns = sqlite3_column_count(stmt.get());
  // Each value comes after its quoted name and a colon.
  std::vector<std::uint64_t> name_sizes;
  for (int c = 0; c < columns && collect_rows; ++c)
    name_sizes.push_back(kColumnCost + escaped_size(sqlite3_column_name(stmt.get(), c)) + 1);
  AnswerSize size(limits_.max_answer_bytes);
  for (;;) {
    int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return make_error(engine_error());
    if (!collect_rows) continue;
    json row = json::object();
    if (!size.add(kRowCost + 3)) return make_error(too_large());
    for (int c = 0; c < columns; ++c) {
      if (!size.add_value(stmt.get(), c, false, name_sizes[c])) return make_error(too_large());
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
  TimeLimit limit(*this);
  return run(query, values, false);
}

ostrel::Result<json> SqliteDatabase::select(const std::string& query, const json& values) {
  TimeLimit limit(*this);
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
  TimeLimit limit(*this);
  Statement stmt = OSTREL_TRY(prepare_bound(db_.get(), denied_, limits_, query, values));
  json columns = json::array();
  json cells = json::array();
  json::binary_t::container_type packed;
  if (stmt) {
    const int count = sqlite3_column_count(stmt.get());
    for (int c = 0; c < count; ++c) columns.push_back(platform::to_utf8_lossy(sqlite3_column_name(stmt.get(), c)));
    AnswerSize size(limits_.max_answer_bytes);
    if (!size.add(columns.dump().size() + 24)) return make_error(too_large());
    for (;;) {
      int rc = sqlite3_step(stmt.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return make_error(engine_error());
      for (int c = 0; c < count; ++c) {
        if (!size.add_value(stmt.get(), c, true, kCellCost)) return make_error(too_large());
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
  if (exec_unlimited("BEGIN IMMEDIATE") != SQLITE_OK) return make_error(sqlite3_errmsg(db_.get()));
  json results = json::array();
  {
    // The limit is the whole batch's; ending the transaction is not limited.
    TimeLimit limit(*this);
    for (const auto& s : statements) {
      auto result = run(s["query"].get<std::string>(), s.value("values", json::array()), false);
      if (!result) {
        exec_unlimited("ROLLBACK");
        return make_error(result.error());
      }
      results.push_back(std::move(*result));
    }
  }
  if (exec_unlimited("COMMIT") != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db_.get());
    exec_unlimited("ROLLBACK");
    return make_error(message);
  }
  return results;
}

}  // namespace ostrel::shell
