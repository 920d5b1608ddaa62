// SQL service overhead: 1,000 single-row upserts and a 1,000-row select
// through the service (JSON arguments, worker hop, JSON rows, one call
// awaited at a time as the page does) against the same statements on the
// same SQLite called directly in this process.
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>

#include "shell/contract/service.hpp"
#include "shell/page_services/sql_service.hpp"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Each upsert uses a distinct id, so on a fresh directory the select must return exactly kRows
// rows. Both runs check that count.
constexpr int kRows = 1000;
const char* kCreate =
    "CREATE TABLE IF NOT EXISTS transcript (id TEXT PRIMARY KEY, name TEXT, duration REAL, fileExists BOOLEAN NOT "
    "NULL, output TEXT)";
// On a conflicting id the row is updated in place, so each id keeps exactly one row.
const char* kUpsert =
    "INSERT INTO transcript (id, name, duration, fileExists, output) VALUES (?, ?, ?, ?, ?) ON CONFLICT(id) DO "
    "UPDATE SET name = excluded.name, duration = excluded.duration, fileExists = excluded.fileExists, output = "
    "excluded.output";
const char* kSelect = "SELECT * FROM transcript WHERE 1=1";

std::string output_text(int i) { return "[00:00:0" + std::to_string(i % 10) + ".000 - 00:00:09.000] line " + std::to_string(i); }

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
  double upserts_ms;
  double select_ms;
};

// Each call blocks on a promise that the reply callback fulfils, so only one call is in flight at
// a time. The by-reference capture stays valid because the lambda waits for the reply before
// returning. Any error prints the service's text and exits with status 1.
Figures through_service(const std::filesystem::path& dir) {
  ostrel::shell::SqlService sql(dir);
  ostrel::shell::Scope scope;
  const std::string window = "main";
  ostrel::shell::CallContext ctx{scope, window};
  auto call = [&](const std::string& op, const json& args) {
    std::promise<ostrel::Result<json>> promise;
    sql.call(op, args, ctx, [&](ostrel::Result<json> r) { promise.set_value(std::move(r)); });
    auto result = promise.get_future().get();
    if (!result.ok()) {
      std::fprintf(stderr, "service error: %s\n", result.error().c_str());
      std::exit(1);
    }
    return std::move(result).value();
  };
  const std::string db = "sqlite:service.db";
  call("load", {{"db", db}});
  call("execute", {{"db", db}, {"query", kCreate}, {"values", json::array()}});
  // The clock starts after load and table creation, so only the upserts are timed.
  auto start = Clock::now();
  for (int i = 0; i < kRows; ++i) {
    call("execute", {{"db", db},
                     {"query", kUpsert},
                     {"values", {"id-" + std::to_string(i), "Meeting " + std::to_string(i), i * 1.5, false,
                                 output_text(i)}}});
  }
  double upserts = ms_since(start);
  start = Clock::now();
  json rows = call("select", {{"db", db}, {"query", kSelect}, {"values", json::array()}});
  double select = ms_since(start);
  // A wrong row count exits before any figures are printed.
  if (rows.size() != kRows) std::exit(1);
  return {upserts, select};
}

// Each row prepares, binds, steps and finalizes its own statement, so every upsert pays the
// prepare cost.
Figures in_process(const std::filesystem::path& dir) {
  sqlite3* db = nullptr;
  sqlite3_open((dir / "direct.db").c_str(), &db);
  // The journal mode the service keeps its files in.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
  auto start = Clock::now();
  for (int i = 0; i < kRows; ++i) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kUpsert, -1, &stmt, nullptr);
    std::string id = "id-" + std::to_string(i), name = "Meeting " + std::to_string(i), out = output_text(i);
    // SQLITE_TRANSIENT makes SQLite copy each string, so the per-row locals may end before the
    // statement is stepped.
    sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(stmt, 3, i * 1.5);
    sqlite3_bind_text(stmt, 4, "false", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 5, out.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
  }
  double upserts = ms_since(start);
  start = Clock::now();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, kSelect, -1, &stmt, nullptr);
  std::size_t bytes = 0, rows = 0;
  // Summing every column's byte length forces each value to be fetched. The bytes == 0 check below
  // then rejects a select that read nothing.
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
  }
  sqlite3_finalize(stmt);
  double select = ms_since(start);
  sqlite3_close(db);
  if (rows != kRows || bytes == 0) std::exit(1);
  return {upserts, select};
}

}  // namespace

// Both runs share one directory made by mkdtemp from the XXXXXX pattern, each using its own
// database file. The ratio is service over direct: 120 ms against 40 ms prints 3.00.
int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-sql-bench-XXXXXX").string();
  std::filesystem::path dir = mkdtemp(pattern.data());
  Figures ours = through_service(dir);
  Figures peer = in_process(dir);
  std::printf("%-28s %12s %12s %8s\n", "figure", "service ms", "direct ms", "ratio");
  std::printf("%-28s %12.2f %12.2f %8.2f\n", "1000 single-row upserts", ours.upserts_ms, peer.upserts_ms,
              ours.upserts_ms / peer.upserts_ms);
  std::printf("%-28s %12.2f %12.2f %8.2f\n", "select of 1000 rows", ours.select_ms, peer.select_ms,
              ours.select_ms / peer.select_ms);
  std::filesystem::remove_all(dir);
  return 0;
}
