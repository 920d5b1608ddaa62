// The guards against the page, measured against the same work without them,
// in one run:
//  - SQL: 1,000 single-row upserts, the same in one transaction and a
//    1,000-row select on a database kept
//    to its file (authorizer, no attached databases, defensive mode, answer
//    cap) against the same statements on a plain connection;
//  - transcribe: the whole command on an 11 s file with the file-system scope
//    check (the permission table's scope over real directories) against the
//    same command that takes the path as given, as before the check.
// Rounds alternate the two sides; figures are medians.
//
//   guards_bench <resource_dir_with_model> [rounds]
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/whisper_runs.hpp"
#include "context/permission_table.hpp"
#include "core/app_handle.hpp"
#include "shell/page_services/path_scope.hpp"
#include "shell/page_services/runtime_allowance_list.hpp"
#include "shell/page_services/sqlite_database.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench failed: %s\n", what);
    std::exit(1);
  }
}

// ---- SQL -------------------------------------------------------------------

constexpr int kRows = 1000;
const char* kCreate =
    "CREATE TABLE IF NOT EXISTS transcript (id TEXT PRIMARY KEY, name TEXT, duration REAL, fileExists BOOLEAN NOT "
    "NULL, output TEXT)";
const char* kUpsert =
    "INSERT INTO transcript (id, name, duration, fileExists, output) VALUES (?, ?, ?, ?, ?) ON CONFLICT(id) DO "
    "UPDATE SET name = excluded.name, duration = excluded.duration, fileExists = excluded.fileExists, output = "
    "excluded.output";

struct SqlFigures {
  double upserts_ms;
  double batch_ms;
  double select_ms;
};

SqlFigures run_sql(ostrel::shell::SqliteDatabase& db, int round) {
  require(db.execute(kCreate, json::array()).ok(), "create");
  auto start = Clock::now();
  for (int i = 0; i < kRows; ++i) {
    auto r = db.execute(kUpsert, {"id-" + std::to_string(i), "Meeting " + std::to_string(round), i * 1.5, false,
                                  "[00:00:01.000 - 00:00:09.000] line " + std::to_string(i)});
    require(r.ok(), "upsert");
  }
  double upserts = ms_since(start);
  // The same statements in one transaction: no disk flush per statement, so
  // what the engine and the guards cost shows.
  json statements = json::array();
  for (int i = 0; i < kRows; ++i) {
    statements.push_back({{"query", kUpsert},
                          {"values", {"id-" + std::to_string(i), "Batch " + std::to_string(round), i * 2.5, true,
                                      "[00:00:02.000 - 00:00:08.000] line " + std::to_string(i)}}});
  }
  start = Clock::now();
  require(db.batch(statements).ok(), "batch");
  double batch = ms_since(start);
  start = Clock::now();
  auto rows = db.select("SELECT * FROM transcript WHERE 1=1", json::array());
  double select = ms_since(start);
  require(rows.ok() && rows->size() == kRows, "select");
  return {upserts, batch, select};
}

std::unique_ptr<ostrel::shell::SqliteDatabase> plain_connection(const fs::path& file) {
  sqlite3* raw = nullptr;
  require(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                          nullptr) == SQLITE_OK,
          "open");
  sqlite3_busy_timeout(raw, 5000);
  sqlite3_extended_result_codes(raw, 1);
  // The journal mode is the file's, not a guard: both sides keep the app's.
  sqlite3_exec(raw, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  return std::make_unique<ostrel::shell::SqliteDatabase>(ostrel::shell::SqliteHandle(raw), ostrel::shell::SqliteLimits{UINT64_MAX});
}

// ---- transcribe --------------------------------------------------------------

class BenchApp final : public ostrel::AppHandle {
 public:
  BenchApp(fs::path resources, const ostrel::shell::AppPaths* paths, const ostrel::context::PermissionTable* table)
      : resources_(std::move(resources)), paths_(paths), table_(table) {}
  ostrel::Result<void> emit(const std::string&, const json&) override { return {}; }
  std::optional<fs::path> resource_dir() const override { return resources_; }
  ostrel::Result<fs::path> page_readable(const std::string& path) const override {
    if (!paths_) return fs::path(path);  // as before the check
    return ostrel::shell::PathScope(ostrel::shell::file_system_scope(*table_), *paths_, grants_).confine(path);
  }

 private:
  fs::path resources_;
  const ostrel::shell::AppPaths* paths_;
  const ostrel::context::PermissionTable* table_;
  ostrel::shell::RuntimeAllowanceList grants_;
};

double transcribe_ms(const BenchApp& app, const std::string& wav) {
  auto start = Clock::now();
  auto r = ostrel::audio::transcribe(app, wav, "Ostrel, standup, roadmap, action items.", 0.0f);
  double ms = ms_since(start);
  require(r.ok(), "transcribe");
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: guards_bench <resource_dir_with_model> [rounds]\n");
    return 2;
  }
  const fs::path resources = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  std::string pattern = (fs::temp_directory_path() / "ostrel-guards-bench-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());

  // SQL: guarded and plain connections on files of their own.
  auto guarded = ostrel::shell::SqliteDatabase::open(dir / "guarded.db");
  require(guarded.ok(), "open guarded");
  auto plain = plain_connection(dir / "plain.db");
  std::vector<double> up_with, up_without, batch_with, batch_without, sel_with, sel_without;
  for (int round = 0; round < rounds; ++round) {
    auto first = round % 2 == 0;
    SqlFigures a = run_sql(first ? **guarded : *plain, round);
    SqlFigures b = run_sql(first ? *plain : **guarded, round);
    const SqlFigures& with = first ? a : b;
    const SqlFigures& without = first ? b : a;
    up_with.push_back(with.upserts_ms);
    up_without.push_back(without.upserts_ms);
    batch_with.push_back(with.batch_ms);
    batch_without.push_back(without.batch_ms);
    sel_with.push_back(with.select_ms);
    sel_without.push_back(without.select_ms);
  }

  // transcribe: the file lies in the cache's conversions folder, as the page's do.
  ostrel::shell::AppPaths paths;
  paths.resource = resources;
  paths.data = dir / "data";
  paths.local_data = paths.data;
  paths.config = dir / "config";
  paths.cache = dir / "cache";
  paths.log = paths.data / "logs";
  fs::create_directories(paths.cache / "16-bit-wav");
  const fs::path wav = paths.cache / "16-bit-wav" / "jfk-tmp.wav";
  fs::copy_file(OSTREL_JFK_WAV, wav);
  const auto table = ostrel::context::build_permission_table();
  BenchApp checked(resources, &paths, &table);
  BenchApp unchecked(resources, nullptr, nullptr);
  require(transcribe_ms(checked, wav.string()) > 0, "warm-up");
  std::vector<double> tr_with, tr_without, check_us;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      tr_with.push_back(transcribe_ms(checked, wav.string()));
      tr_without.push_back(transcribe_ms(unchecked, wav.string()));
    } else {
      tr_without.push_back(transcribe_ms(unchecked, wav.string()));
      tr_with.push_back(transcribe_ms(checked, wav.string()));
    }
    auto start = Clock::now();
    for (int i = 0; i < 1000; ++i) require(checked.page_readable(wav.string()).ok(), "scope");
    check_us.push_back(ms_since(start));  // 1,000 checks: ms total = us each
  }
  fs::remove_all(dir);

  std::printf("rounds: %d (medians)\n", rounds);
  std::printf("%-36s %12s %12s %8s\n", "figure", "guarded", "unguarded", "ratio");
  auto row = [](const char* name, double with, double without) {
    std::printf("%-36s %10.2fms %10.2fms %8.3f\n", name, with, without, with / without);
  };
  row("SQL: 1000 single-row upserts", median(up_with), median(up_without));
  row("SQL: 1000 upserts in one transaction", median(batch_with), median(batch_without));
  row("SQL: select of 1000 rows", median(sel_with), median(sel_without));
  row("transcribe, 11 s file", median(tr_with), median(tr_without));
  std::printf("%-36s %10.2fus\n", "the scope check alone, per call", median(check_us));
  return 0;
}
