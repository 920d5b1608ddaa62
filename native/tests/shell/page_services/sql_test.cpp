// The SQL service on real SQLite: value mapping, the engine's own error
// texts, and the all-or-nothing batch.
#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "service_harness.hpp"
#include "shell/page_services/raw_answer.hpp"
#include "shell/page_services/sql_service.hpp"

namespace ostrel::shell::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* kCreateTranscript =
    "CREATE TABLE IF NOT EXISTS transcript (\r\n      id TEXT PRIMARY KEY, \r\n      name TEXT, \r\n      "
    "duration REAL, \r\n      fileExists BOOLEAN NOT NULL, \r\n      count INTEGER\r\n)";

class ShellSqlTest : public ServiceHarness {
 protected:
  void SetUp() override {
    ServiceHarness::SetUp();
    sql = std::make_unique<SqlService>(paths.config);
    auto loaded = call(*sql, "load", {{"db", db}});
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(*loaded, db);
  }
  ostrel::Result<json> exec(const std::string& query, json values = json::array()) {
    return call(*sql, "execute", {{"db", db}, {"query", query}, {"values", values}});
  }
  ostrel::Result<json> select(const std::string& query, json values = json::array()) {
    return call(*sql, "select", {{"db", db}, {"query", query}, {"values", values}});
  }
  std::string db = "sqlite:mydata.db";
  std::unique_ptr<SqlService> sql;
};

TEST_F(ShellSqlTest, LoadCreatesTheFileInTheConfigDirectory) {
  EXPECT_TRUE(fs::exists(paths.config / "mydata.db"));
  // Only plain names ending in .db: never a file the app reads itself.
  for (const char* bad : {"sqlite:../x.db", "sqlite:/tmp/x.db", "mysql://host/db", "sqlite:", "sqlite:.db",
                          "sqlite:log-service.json", "sqlite:mydata.db-journal", "sqlite:x.DB"}) {
    EXPECT_FALSE(call(*sql, "load", {{"db", bad}}).ok()) << bad;
  }
  EXPECT_EQ(call(*sql, "load", {{"db", "sqlite:log-service.json"}}).error(),
            "invalid database file name: log-service.json (the name must end in .db)");
  EXPECT_FALSE(fs::exists(paths.config / "log-service.json"));
}

// Statements that would reach another file, load code or change a setting
// the shell keeps, and what they would have made: refused with the engine's
// text and why, nothing created, every setting as the shell left it.
TEST_F(ShellSqlTest, StatementsKeepToTheirOwnFileAndSettings) {
  ASSERT_TRUE(exec(kCreateTranscript).ok());
  const std::string other = (outside / "other.db").string();
  const std::string made = (outside / "made.db").string();
  const std::string why = "not authorized: ATTACH, DETACH and VACUUM INTO are not allowed";
  const auto only_read = [](const std::string& pragma) { return "not authorized: PRAGMA " + pragma + " may only be read"; };
  struct Case {
    std::string query;
    std::string error;
  };
  const Case cases[] = {
      {"ATTACH DATABASE '" + other + "' AS o", why},
      {"ATTACH '" + made + "' AS made", why},
      {"DETACH DATABASE temp", why},
      {"VACUUM INTO '" + made + "'", why},
      {"SELECT load_extension('" + (outside / "x.so").string() + "')", "no such function: load_extension"},
      // The engine's memory, for every database of the process.
      {"PRAGMA hard_heap_limit = 1", only_read("hard_heap_limit")},
      {"PRAGMA hard_heap_limit = 0", only_read("hard_heap_limit")},
      {"PRAGMA soft_heap_limit = 1", only_read("soft_heap_limit")},
      // Where temporary tables go, and how much a file or a cache may take.
      {"PRAGMA temp_store = MEMORY", only_read("temp_store")},
      {"PRAGMA temp_store=2", only_read("temp_store")},
      {"PRAGMA temp_store_directory = '" + outside.string() + "'", only_read("temp_store_directory")},
      {"PRAGMA max_page_count = 2147483647", only_read("max_page_count")},
      {"PRAGMA temp.max_page_count = 2147483647", only_read("max_page_count")},
      {"PRAGMA main.page_size = 65536", only_read("page_size")},
      {"PRAGMA cache_size = -4000000", only_read("cache_size")},
      {"PRAGMA mmap_size = 2147418112", only_read("mmap_size")},
      {"PRAGMA threads = 8", only_read("threads")},
      // The file's mode and structure.
      {"PRAGMA journal_mode = DELETE", only_read("journal_mode")},
      {"PRAGMA locking_mode = EXCLUSIVE", only_read("locking_mode")},
      {"PRAGMA writable_schema = ON", only_read("writable_schema")},
      {"PRAGMA user_version = 7", only_read("user_version")},
      {"PRAGMA wal_checkpoint(TRUNCATE)", only_read("wal_checkpoint")},
  };
  for (const auto& c : cases) {
    auto result = exec(c.query);
    ASSERT_FALSE(result.ok()) << c.query;
    EXPECT_EQ(result.error(), c.error) << c.query;
  }
  EXPECT_FALSE(fs::exists(other));
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(sqlite3_hard_heap_limit64(-1), kEngineHeapBytes);
  // Each setting reads as the shell set it; a PRAGMA that names what to read works.
  const json settings = select(
      "SELECT (SELECT temp_store FROM pragma_temp_store) AS temp_store, (SELECT max_page_count FROM "
      "pragma_max_page_count) AS pages, (SELECT journal_mode FROM pragma_journal_mode) AS mode, (SELECT "
      "hard_heap_limit FROM pragma_hard_heap_limit) AS heap, (SELECT cache_size FROM pragma_cache_size) AS cache, "
      "(SELECT user_version FROM pragma_user_version) AS version").value();
  EXPECT_EQ(settings, json::array({{{"temp_store", 1},
                                    {"pages", kMaxDatabaseBytes / 4096},
                                    {"mode", "wal"},
                                    {"heap", kEngineHeapBytes},
                                    {"cache", -2000},
                                    {"version", 0}}}));
  EXPECT_EQ(select("PRAGMA temp_store").value(), json::array({{{"temp_store", 1}}}));
  EXPECT_EQ(select("PRAGMA table_info(transcript)")->size(), 5u);
  EXPECT_EQ(select("SELECT count(*) AS n FROM pragma_table_info('transcript')").value(), json::array({{{"n", 5}}}));
  EXPECT_EQ(select("PRAGMA integrity_check").value(), json::array({{{"integrity_check", "ok"}}}));
  // The database itself still works, errors are its own again.
  EXPECT_TRUE(exec("INSERT INTO transcript (id, fileExists) VALUES (?, ?)", {"t", false}).ok());
  EXPECT_EQ(exec("SELECT * FROM missing").error(), "no such table: missing");
}

// Temporary tables go to a file, not to memory the engine shares with every
// database; a database and its temporary tables fill up to their bound
// with a clear error, make room again when rows go, and keep no other
// database from working.
TEST_F(ShellSqlTest, TemporaryTablesAndFilesAreBoundedAndOtherDatabasesGoOn) {
  const auto rows_of = [](int mib) {
    return "INSERT INTO t SELECT zeroblob(1048576) FROM (WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
           "LIMIT " + std::to_string(mib) + ") SELECT i FROM c)";
  };
  // Memory stays where it was while 40 MiB go into a temporary table.
  ASSERT_FALSE(exec("PRAGMA temp_store = MEMORY").ok());
  ASSERT_TRUE(exec("CREATE TEMP TABLE t (x)").ok());
  const auto before = sqlite3_memory_used();
  ASSERT_TRUE(exec(rows_of(40)).ok());
  EXPECT_LT(sqlite3_memory_used() - before, 16 << 20);
  ASSERT_TRUE(exec("DROP TABLE t").ok());

  SqlService small(paths.config, SqliteLimits{.max_database_bytes = 8 << 20, .max_temporary_bytes = 4 << 20});
  const std::string filler = "sqlite:filler.db";
  const auto on = [&](const std::string& name, const std::string& query) {
    return call(small, "execute", {{"db", name}, {"query", query}, {"values", json::array()}});
  };
  ASSERT_TRUE(call(small, "load", {{"db", filler}}).ok());
  ASSERT_TRUE(call(small, "load", {{"db", db}}).ok());
  const std::string full =
      "database or disk is full: a database may take at most 8 MiB and its temporary tables 4 MiB; remove rows to make "
      "room";
  for (const char* table : {"CREATE TABLE t (x)", "CREATE TEMP TABLE t (x)"}) {
    ASSERT_TRUE(on(filler, table).ok()) << table;
    auto r = on(filler, rows_of(12));
    ASSERT_FALSE(r.ok()) << table;
    EXPECT_EQ(r.error(), full) << table;
    // Nothing of the failed statement stays; smaller writes fit, and
    // rows removed make room.
    ASSERT_TRUE(on(filler, rows_of(2)).ok()) << table;
    EXPECT_FALSE(on(filler, rows_of(6)).ok()) << table;
    ASSERT_TRUE(on(filler, "DELETE FROM t").ok()) << table;
    EXPECT_TRUE(on(filler, rows_of(2)).ok()) << table;
    ASSERT_TRUE(on(filler, "DROP TABLE t").ok()) << table;
  }
  EXPECT_LE(fs::file_size(paths.config / "filler.db"), 8u << 20);
  // The app's own database was never held.
  ASSERT_TRUE(on(db, "CREATE TABLE mine (x)").ok());
  EXPECT_EQ(on(db, "INSERT INTO mine VALUES (1)").value(), json::array({1, 1}));
}

// The engine's memory is bounded for the whole process: a statement that
// would take more fails alone, with the engine's text, and every database
// works right after.
TEST_F(ShellSqlTest, AStatementPastTheEnginesMemoryFailsAlone) {
  std::string columns;
  for (int i = 0; i < 10; ++i) columns += (i ? ", " : "") + std::string("printf('%.*c', 60000000, 'x') AS c") + std::to_string(i);
  auto r = select("SELECT " + columns);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "out of memory");
  EXPECT_EQ(select("SELECT length(printf('%.*c', 60000000, 'x')) AS n").value(), json::array({{{"n", 60000000}}}));
  EXPECT_LT(sqlite3_memory_used(), 16 << 20);
}

TEST_F(ShellSqlTest, OversizedAnswersAreRefusedBeforeTheyAreBuilt) {
  for (bool packed : {false, true}) {
    for (const char* query : {"SELECT zeroblob(40000000) AS b, zeroblob(40000000) AS c",
                              "SELECT randomblob(1000) AS r, zeroblob(49999999) AS b",
                              "SELECT CAST(zeroblob(40000000) AS TEXT) AS t, CAST(zeroblob(40000000) AS TEXT) AS u",
                              "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c"}) {
      auto result = call(*sql, "select", {{"db", db}, {"query", query}, {"values", json::array()}, {"packed", packed}});
      ASSERT_FALSE(result.ok()) << query;
      EXPECT_EQ(result.error(),
                "query result too large: the rows would take more than 64 MiB; select fewer rows or columns")
          << query;
    }
  }
  // The same shapes within bounds answer as usual.
  EXPECT_EQ(select("SELECT length(zeroblob(1000)) AS n")->at(0)["n"], 1000);
  EXPECT_EQ(select("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 5000) SELECT x FROM c")->size(),
            5000u);
}

// No value or row a statement writes grows past 48 MiB, however it is made,
// nor any value a call binds; a statement that only reads may take values
// up to the answer's cap. The app's largest row, one long meeting, fits.
TEST_F(ShellSqlTest, NoValueOrRowGrowsPastTheLengthLimit) {
  ASSERT_TRUE(exec("CREATE TABLE t (a, b)").ok());
  const std::string written = "string or blob too big: a value or row may take at most 48 MiB";
  const std::string read = "string or blob too big: a value or row may take at most 64 MiB";
  const std::string meeting_half(16 << 20, 'x');
  struct Case {
    std::string query;
    json values;
    std::string error;  // empty: answered
  };
  const Case cases[] = {
      {"SELECT length(zeroblob(50331649)) AS n", json::array(), ""},
      {"SELECT length(zeroblob(67108864)) AS n", json::array(), ""},
      {"SELECT length(zeroblob(67108865)) AS n", json::array(), read},
      {"SELECT length(randomblob(900000000)) AS n", json::array(), read},
      {"SELECT length(printf('%.*c', 100000000, 'x')) AS n", json::array(), read},
      {"SELECT length(?) AS n", json::array({std::string(48 << 20, 'x')}), ""},
      {"SELECT length(?) AS n", json::array({std::string((48 << 20) + 1, 'x')}), written},
      {"INSERT INTO t VALUES (zeroblob(50331649), 1)", json::array(), written},
      {"INSERT INTO t VALUES (zeroblob(30000000), zeroblob(30000000))", json::array(), written},
      {"INSERT INTO t VALUES (?, ?)", json::array({std::string((48 << 20) + 1, 'x'), 1}), written},
      {"INSERT INTO t VALUES (?, ?)", json::array({meeting_half, meeting_half}), ""},
      // A pattern's cost is paid for every byte of the text.
      {"SELECT 'abc' LIKE ? AS m", json::array({"%" + std::string(255, 'b')}), ""},
      {"SELECT 'abc' LIKE ? AS m", json::array({"%" + std::string(256, 'b')}), "LIKE or GLOB pattern too complex"},
      {"SELECT 'abc' GLOB ? AS m", json::array({"*" + std::string(256, 'b')}), "LIKE or GLOB pattern too complex"},
  };
  for (const auto& c : cases) {
    auto r = exec(c.query, c.values);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.query << ": " << r.error();
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.query;
    EXPECT_EQ(r.error(), c.error) << c.query;
  }
  EXPECT_EQ(select("SELECT count(*) AS n, sum(length(a) + length(b)) AS bytes FROM t").value(),
            json::array({{{"n", 1}, {"bytes", 32 << 20}}}));
}

// A row an earlier version wrote past today's write bound (it had none):
// it loads, as rows and packed, the app's update shrinks it, and every row
// reads back for a backup. Making it bigger in place stays refused.
TEST_F(ShellSqlTest, ARowAnEarlierVersionWroteLoadsAndCanBeShrunk) {
  const fs::path file = paths.config / "mydata.db";
  const std::string long_lines(50 << 20, 'l');
  ASSERT_EQ(call_ok(*sql, "close", {{"db", db}}), true);
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, SqliteCloser> earlier(raw);
    ASSERT_EQ(sqlite3_exec(raw, kCreateTranscript, nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "ALTER TABLE transcript ADD COLUMN editedOutput TEXT", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "INSERT INTO transcript (id, name, fileExists, editedOutput) VALUES (?, ?, ?, ?)",
                                 -1, &insert, nullptr),
              SQLITE_OK);
    for (const auto& [id, lines] : {std::pair<std::string, const std::string*>{"long", &long_lines}, {"short", nullptr}}) {
      sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, "All hands", -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, "true", -1, SQLITE_STATIC);
      if (lines) sqlite3_bind_text64(insert, 4, lines->data(), lines->size(), SQLITE_STATIC, SQLITE_UTF8);
      else sqlite3_bind_text(insert, 4, "[]", -1, SQLITE_STATIC);
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
      sqlite3_reset(insert);
      sqlite3_clear_bindings(insert);
    }
    sqlite3_finalize(insert);
  }
  ASSERT_TRUE(call(*sql, "load", {{"db", db}}).ok());

  const char* all = "SELECT * FROM transcript WHERE 1=1 LIMIT 1000";
  auto packed = call(*sql, "select", {{"db", db}, {"query", all}, {"values", json::array()}, {"packed", true}});
  ASSERT_TRUE(packed.ok()) << packed.error();
  const auto* raw = raw_text_of(*packed);
  ASSERT_NE(raw, nullptr);
  const std::string text(raw->begin(), raw->end());
  const json header = json::parse(text.substr(text.rfind('\n') + 1));
  EXPECT_EQ(header["cells"][5], 50 << 20);
  EXPECT_EQ(text.substr(0, 25), "longAll handstruellllllll");
  auto rows = select(all);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->at(0)["editedOutput"].get_ref<const std::string&>(), long_lines);

  // Bigger in place is a write past the bound.
  auto grown = exec("UPDATE transcript SET editedOutput = editedOutput || 'x' WHERE id = ?", {"long"});
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(grown.error(), "string or blob too big: a value or row may take at most 48 MiB");
  // The app's own update writes every column but the id.
  auto shrunk = exec("UPDATE transcript SET name = ?, fileExists = ?, editedOutput = ? WHERE id = ?",
                     {"All hands", true, "[\"shorter\"]", "long"});
  ASSERT_TRUE(shrunk.ok()) << shrunk.error();
  EXPECT_EQ(select("SELECT id, length(editedOutput) AS n FROM transcript ORDER BY id").value(),
            json::array({{{"id", "long"}, {"n", 11}}, {{"id", "short"}, {"n", 2}}}));
}

// The cap counts what the answer really takes: text as it will be escaped
// (or not, in packed rows), and every row; just over it is refused, under
// it the answer is whole.
TEST_F(ShellSqlTest, TheCapCountsTheAnswersRealSize) {
  SqlService small(paths.config, SqliteLimits{1 << 20});
  ASSERT_TRUE(call(small, "load", {{"db", db}}).ok());
  const std::string refused = "query result too large: the rows would take more than 1 MiB; select fewer rows or columns";
  const std::string rows = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT ?) SELECT x FROM c";
  struct Case {
    std::string query;
    json value;
    bool packed;
    std::size_t expected_length;  // 0: refused
  };
  const Case cases[] = {
      {"SELECT ? AS t", std::string(1000 << 10, 'a'), false, 1000 << 10},
      {"SELECT ? AS t", std::string(1 << 20, 'a'), false, 0},
      {"SELECT ? AS t", std::string(1 << 20, 'a'), true, 0},
      // Every quote is escaped in rows as JSON, none in packed rows.
      {"SELECT ? AS t", std::string(600 << 10, '"'), false, 0},
      {"SELECT ? AS t", std::string(600 << 10, '"'), true, 600 << 10},
      {rows, 3000, false, 3000},
      {rows, 20000, false, 0},
      {rows, 10000, true, 10000},
      {rows, 200000, true, 0},
  };
  for (const auto& c : cases) {
    auto r = call(small, "select",
                  {{"db", db}, {"query", c.query}, {"values", json::array({c.value})}, {"packed", c.packed}});
    const std::string name = c.query.substr(0, 14) + (c.value.is_string() ? "" : c.value.dump()) +
                             (c.packed ? " packed" : "");
    if (c.expected_length == 0) {
      ASSERT_FALSE(r.ok()) << name;
      EXPECT_EQ(r.error(), refused) << name;
      continue;
    }
    ASSERT_TRUE(r.ok()) << name << ": " << r.error();
    if (!c.packed) {
      EXPECT_EQ(c.value.is_string() ? r->at(0)["t"].get<std::string>().size() : r->size(), c.expected_length) << name;
      continue;
    }
    const auto* raw = raw_text_of(*r);
    ASSERT_NE(raw, nullptr) << name;
    const std::string text(raw->begin(), raw->end());
    auto header = json::parse(text.substr(text.rfind('\n') + 1));
    EXPECT_EQ(c.value.is_string() ? header["cells"][0].get<std::size_t>() : header["cells"].size(), c.expected_length)
        << name;
  }
}

const char* kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

// A statement without end holds only its own database, and its time limit
// stops it with a clear error; the database answers again afterwards.
TEST_F(ShellSqlTest, AnEndlessStatementHoldsOnlyItsOwnDatabaseUntilItsTimeIsUp) {
  SqlService limited(paths.config, SqliteLimits{kMaxAnswerBytes, std::chrono::seconds(5)});
  const std::string other = "sqlite:other.db";
  ASSERT_TRUE(call(limited, "load", {{"db", db}}).ok());
  ASSERT_TRUE(call(limited, "load", {{"db", other}}).ok());
  std::promise<ostrel::Result<json>> endless;
  auto stopped = endless.get_future();
  CallContext ctx{scope, window};
  limited.call("execute", {{"db", db}, {"query", kEndless}, {"values", json::array()}}, ctx,
               [&endless](ostrel::Result<json> r) { endless.set_value(std::move(r)); });
  EXPECT_EQ(call_ok(limited, "select", {{"db", other}, {"query", "SELECT 1 AS one"}, {"values", json::array()}}),
            json::array({{{"one", 1}}}));
  EXPECT_EQ(call_ok(limited, "load", {{"db", "sqlite:third.db"}}), "sqlite:third.db");
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // still running

  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto r = stopped.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "statement stopped: it ran longer than the time limit of 5.0 s; select or change fewer rows at a time");
  EXPECT_EQ(call_ok(limited, "select", {{"db", db}, {"query", "SELECT 1 AS one"}, {"values", json::array()}}),
            json::array({{{"one", 1}}}));
}

// Calls that would run for minutes, in many steps or inside one: the time
// limit stops each, a batch rolls back, and the database answers again.
TEST_F(ShellSqlTest, TheTimeLimitStopsEveryKindOfCallAndABatchRollsBack) {
  // A step the interrupt cannot cut short (a LIKE, a second alone) takes
  // several on a busy machine: no lane may be abandoned for it here.
  SqlService limited(paths.config, SqliteLimits{kMaxAnswerBytes, std::chrono::milliseconds(300)},
                     LaneLimits{.margin = std::chrono::minutes(2)});
  const auto answer = [&](const std::string& op, const json& a) -> ostrel::Result<json> {
    auto reply = std::make_shared<std::promise<ostrel::Result<json>>>();
    auto future = reply->get_future();
    CallContext ctx{scope, window};
    limited.call(op, a, ctx, [reply](ostrel::Result<json> r) { reply->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::minutes(3)) != std::future_status::ready) return make_error("test: no answer");
    return future.get();
  };
  ASSERT_TRUE(call(limited, "load", {{"db", db}}).ok());
  const auto args = [&](json extra) {
    json a = {{"db", db}, {"query", kEndless}, {"values", json::array()}};
    a.update(extra);
    return a;
  };
  ASSERT_TRUE(call(limited, "execute", args({{"query", "CREATE TABLE t (x)"}})).ok());
  const std::pair<const char*, json> cases[] = {
      {"execute", args(json::object())},
      {"select", args(json::object())},
      {"select", args({{"packed", true}})},
      {"batch", {{"db", db},
                 {"statements", {{{"query", "INSERT INTO t VALUES (1)"}}, {{"query", kEndless}}}}}},
      // One step each, hours long for their cost grows with the product of their inputs.
      {"select", args({{"query", "SELECT instr(printf('%.*c', 3000000, 'a'), printf('%.*c', 1000000, 'a') || 'b') AS i"}})},
      {"select", args({{"query", "SELECT replace(printf('%.*c', 3000000, 'a'), printf('%.*c', 1000000, 'a') || 'b', "
                                 "'') AS r"}})},
      {"execute", args({{"query", "INSERT INTO t SELECT trim(printf('%.*c', 3000000, 'a'), printf('%.*c', 1000000, "
                                  "'b') || 'a')"}})},
      // Many steps, each a second or more: stopped after the one running.
      {"select", args({{"query", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 100) SELECT "
                                 "count(*) FROM c WHERE printf('%.*c', 20000000 + x, 'a') LIKE ?"},
                       {"values", {"%" + std::string(30, 'a') + "b"}}})},
  };
  for (const auto& [op, a] : cases) {
    auto r = answer(op, a);
    ASSERT_FALSE(r.ok()) << op << " " << a.dump();
    EXPECT_EQ(r.error(), "statement stopped: it ran longer than the time limit of 0.3 s; select or change fewer rows at a time")
        << op;
  }
  // The batch's insert was rolled back, and the database takes statements again.
  EXPECT_EQ(call_ok(limited, "select", args({{"query", "SELECT count(*) AS n FROM t"}})), json::array({{{"n", 0}}}));
  EXPECT_EQ(call_ok(limited, "batch", {{"db", db}, {"statements", {{{"query", "INSERT INTO t VALUES (1)"}}}}}),
            json::array({json::array({1, 1})}));
}

// A statement that runs on in one engine step that cannot be stopped (a
// LIKE looks at no interrupt) loses its lane: it and the call queued behind
// it fail at once, and a fresh connection reads and writes the same file
// while the stuck one still holds its read.
TEST_F(ShellSqlTest, AStatementStuckInOneStepIsAbandonedAndTheDatabaseServedAnew) {
  SqlService limited(paths.config, SqliteLimits{kMaxAnswerBytes, std::chrono::milliseconds(200)},
                     LaneLimits{.margin = std::chrono::milliseconds(300)});
  const auto on = [&](const std::string& query, json values = json::array()) {
    return json{{"db", db}, {"query", query}, {"values", std::move(values)}};
  };
  ASSERT_TRUE(call(limited, "load", {{"db", db}}).ok());
  ASSERT_TRUE(call(limited, "execute", on("CREATE TABLE t (x)")).ok());
  ASSERT_TRUE(call(limited, "execute", on("INSERT INTO t VALUES (1)")).ok());
  // A few seconds in one step, reading the table all along.
  const std::string stuck = "SELECT printf('%.*c', 8000000, 'a') LIKE '%' || printf('%.*c', 248, 'a') || 'b' AS m FROM t";
  CallContext ctx{scope, window};
  std::promise<ostrel::Result<json>> first, second;
  limited.call("select", on(stuck), ctx, [&](ostrel::Result<json> r) { first.set_value(std::move(r)); });
  limited.call("select", on("SELECT 1 AS one"), ctx, [&](ostrel::Result<json> r) { second.set_value(std::move(r)); });
  const auto answer = [](std::promise<ostrel::Result<json>>& p) -> ostrel::Result<json> {
    auto f = p.get_future();
    if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return make_error("test: no answer");
    return f.get();
  };
  auto abandoned = answer(first);
  ASSERT_FALSE(abandoned.ok());
  EXPECT_EQ(abandoned.error(),
            "statement abandoned: it ran past the time limit of 0.2 s and could not be stopped; select or change "
            "fewer rows at a time");
  auto dropped = answer(second);
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.error(),
            "call dropped: a statement before it on sqlite:mydata.db ran past the time limit of 0.2 s");

  EXPECT_EQ(call_ok(limited, "execute", on("INSERT INTO t VALUES (?)", {2})), json::array({1, 2}));
  EXPECT_EQ(call_ok(limited, "select", on("SELECT sum(x) AS s FROM t")), json::array({{{"s", 3}}}));
  EXPECT_EQ(call_ok(limited, "close", {{"db", db}}), true);
}

// The lane's interrupt can come late, while a stopped batch is rolled back
// (or as the next one begins): the transaction still ends, none stays open,
// and the error is the time limit's.
TEST_F(ShellSqlTest, AnInterruptAsABatchEndsLeavesNoTransactionOpen) {
  auto interrupt = std::make_shared<StatementInterrupt>();
  auto opened = SqliteDatabase::open(paths.config / "late.db", {}, interrupt);
  ASSERT_TRUE(opened.ok()) << opened.error();
  SqliteDatabase& database = **opened;
  ASSERT_TRUE(database.execute("CREATE TABLE t (x)", json::array()).ok());
  std::atomic<bool> done = false;
  std::thread interrupter([&] {
    while (!done) interrupt->interrupt();
  });
  const json stopped_batch = {{{"query", "INSERT INTO t VALUES (1)"}}, {{"query", kEndless}}};
  std::vector<std::string> errors;
  for (int i = 0; i < 500 && errors.empty(); ++i) {
    auto r = database.batch(stopped_batch);
    if (r.ok() || r.error() != "statement stopped: it ran longer than the time limit of 60.0 s; select or change fewer "
                                "rows at a time")
      errors.push_back(r.ok() ? r->dump() : r.error());
  }
  done = true;
  interrupter.join();
  EXPECT_EQ(errors, std::vector<std::string>{});
  EXPECT_EQ(database.select("SELECT count(*) AS n FROM t", json::array()).value(), json::array({{{"n", 0}}}));
  EXPECT_EQ(database.batch(json::array({{{"query", "INSERT INTO t VALUES (1)"}}})).value(),
            json::array({json::array({1, 1})}));
}

// Files stay in write-ahead-log mode, older ones are moved to it, and a
// statement cannot move them back: an open read on one connection then
// keeps no other from committing.
TEST_F(ShellSqlTest, AReadOnOneConnectionKeepsNoOtherFromWriting) {
  const fs::path file = paths.config / "legacy.db";
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  }
  auto reader = SqliteDatabase::open(file);
  auto writer = SqliteDatabase::open(file);
  ASSERT_TRUE(reader.ok() && writer.ok());
  EXPECT_EQ((*reader)->select("PRAGMA journal_mode", json::array()).value(), json::array({{{"journal_mode", "wal"}}}));
  for (const char* pragma :
       {"PRAGMA journal_mode = DELETE", "PRAGMA main.journal_mode=TRUNCATE", "PRAGMA locking_mode = EXCLUSIVE"}) {
    auto r = (*reader)->execute(pragma, json::array());
    ASSERT_FALSE(r.ok()) << pragma;
    EXPECT_NE(r.error().find("may only be read"), std::string::npos) << r.error();
  }

  ASSERT_TRUE((*reader)->execute("BEGIN", json::array()).ok());
  EXPECT_EQ((*reader)->select("SELECT count(*) AS n FROM t", json::array()).value(), json::array({{{"n", 1}}}));
  auto written = (*writer)->execute("INSERT INTO t VALUES (2)", json::array());
  EXPECT_TRUE(written.ok()) << written.error();
  EXPECT_EQ((*writer)->select("SELECT count(*) AS n FROM t", json::array()).value(), json::array({{{"n", 2}}}));
  // The open read keeps the state it began with.
  EXPECT_EQ((*reader)->select("SELECT count(*) AS n FROM t", json::array()).value(), json::array({{{"n", 1}}}));
  ASSERT_TRUE((*reader)->execute("COMMIT", json::array()).ok());
}

TEST_F(ShellSqlTest, ValuesMapByKindInAndByStoredTypeOut) {
  ASSERT_TRUE(exec(kCreateTranscript).ok());
  auto inserted = exec("INSERT INTO transcript (id, name, duration, fileExists, count) VALUES (?, ?, ?, ?, ?)",
                       {"t1", nullptr, 12.5, true, 3});
  ASSERT_TRUE(inserted.ok()) << inserted.error();
  EXPECT_EQ(*inserted, json::array({1, 1}));
  ASSERT_TRUE(exec("INSERT INTO transcript (id, name, duration, fileExists, count) VALUES (?, ?, ?, ?, ?)",
                   {"t2", "Weekly sync", nullptr, false, 2.5})
                  .ok());

  auto rows = select("SELECT * FROM transcript WHERE 1=1 ORDER BY id");
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  const json& first = (*rows)[0];
  EXPECT_EQ(first["id"], "t1");
  EXPECT_TRUE(first["name"].is_null());
  EXPECT_EQ(first["duration"], 12.5);
  EXPECT_EQ(first["fileExists"], "true");  // booleans travel as their JSON text
  EXPECT_TRUE(first["count"].is_number_integer());
  EXPECT_EQ(first["count"], 3);
  const json& second = (*rows)[1];
  EXPECT_EQ(second["name"], "Weekly sync");
  EXPECT_EQ(second["fileExists"], "false");
  EXPECT_EQ(second["count"], 2.5);

  auto updated = exec("UPDATE transcript SET name = ? WHERE 1=1", {"x"});
  EXPECT_EQ(*updated, json::array({2, 2}));
  // DDL after DML reports no rows affected, not the previous statement's count.
  EXPECT_EQ(exec("DROP TABLE IF EXISTS transcript").value()[0], 0);
}

TEST_F(ShellSqlTest, EngineErrorTextsReachTheCaller) {
  auto missing = select("SELECT * FROM transcript WHERE 1=1");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("no such table: transcript"), std::string::npos) << missing.error();

  ASSERT_TRUE(exec(kCreateTranscript).ok());
  const char* insert = "INSERT INTO transcript (id, name, duration, fileExists, count) VALUES (?, ?, ?, ?, ?)";
  ASSERT_TRUE(exec(insert, {"t1", "a", 1, false, 1}).ok());
  auto duplicate = exec(insert, {"t1", "b", 1, false, 1});
  ASSERT_FALSE(duplicate.ok());
  EXPECT_NE(duplicate.error().find("UNIQUE constraint failed: transcript.id"), std::string::npos)
      << duplicate.error();

  auto syntax = exec("INSERT INTO transcript (id, name, duration, fileExists, count) VALUES ");
  EXPECT_FALSE(syntax.ok());
  auto not_null = exec("INSERT INTO transcript (id, fileExists) VALUES (?, ?)", {"t9", nullptr});
  ASSERT_FALSE(not_null.ok());
  EXPECT_NE(not_null.error().find("NOT NULL constraint failed: transcript.fileExists"), std::string::npos);
}

TEST_F(ShellSqlTest, BadCallsAreRefusedBeforeTheEngineRuns) {
  ASSERT_TRUE(exec(kCreateTranscript).ok());
  EXPECT_FALSE(exec("INSERT INTO transcript (id, fileExists) VALUES (?, ?)", {"only one"}).ok());
  // A second statement would run outside the caller's placeholders.
  EXPECT_FALSE(exec("DELETE FROM transcript; DROP TABLE transcript").ok());
  EXPECT_TRUE(select("SELECT name FROM sqlite_master WHERE name = 'transcript'")->size() == 1);
  EXPECT_FALSE(call(*sql, "execute", {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}, {"values", json::array()}}).ok());
}

TEST_F(ShellSqlTest, BatchCommitsAllOrNothing) {
  ASSERT_TRUE(exec(kCreateTranscript).ok());
  const char* insert = "INSERT INTO transcript (id, fileExists) VALUES (?, ?)";
  ASSERT_TRUE(exec(insert, {"keep", false}).ok());

  json failing = {{"db", db},
                  {"statements",
                   {{{"query", "DELETE FROM transcript"}, {"values", json::array()}},
                    {{"query", insert}, {"values", {"n1", false}}},
                    {{"query", insert}, {"values", {"n1", false}}}}}};
  auto failed = call(*sql, "batch", failing);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("UNIQUE constraint failed: transcript.id"), std::string::npos);
  auto after_failure = select("SELECT id FROM transcript ORDER BY id");
  EXPECT_EQ(*after_failure, json::array({{{"id", "keep"}}}));  // the delete was rolled back too

  json good = {{"db", db},
               {"statements",
                {{{"query", "DELETE FROM transcript"}},
                 {{"query", insert}, {"values", {"n1", false}}},
                 {{"query", insert}, {"values", {"n2", true}}}}}};
  auto done = call(*sql, "batch", good);
  ASSERT_TRUE(done.ok()) << done.error();
  ASSERT_EQ(done->size(), 3u);
  EXPECT_EQ((*done)[0][0], 1);                 // one row deleted
  EXPECT_EQ((*done)[2], json::array({1, 2}));  // rows affected, last insert id
  EXPECT_EQ(select("SELECT id FROM transcript ORDER BY id").value(), json::array({{{"id", "n1"}}, {{"id", "n2"}}}));
}

// What the app's table replacement in parts runs: a staged table renamed in
// place in one batch, the old one emptied a few rows a call, a value grown
// by appending. The service's guards let all of it through.
TEST_F(ShellSqlTest, AStagedTableIsSwappedInByRenamingAndTheOldOneClearedInParts) {
  ASSERT_TRUE(exec(kCreateTranscript).ok());
  ASSERT_TRUE(exec("INSERT INTO transcript (id, fileExists) VALUES ('old-1', 0), ('old-2', 0), ('old-3', 0)").ok());
  ASSERT_TRUE(
      exec("CREATE TABLE transcript_staging (id TEXT PRIMARY KEY, name TEXT, fileExists BOOLEAN NOT NULL)").ok());
  ASSERT_TRUE(exec("INSERT INTO transcript_staging VALUES ('new', 'ab', 1)").ok());
  ASSERT_TRUE(exec("UPDATE transcript_staging SET name = name || ? WHERE id = ?", {"cd", "new"}).ok());

  auto swapped = call(*sql, "batch",
                      {{"db", db},
                       {"statements",
                        {{{"query", "ALTER TABLE transcript RENAME TO transcript_replaced"}},
                         {{"query", "ALTER TABLE transcript_staging RENAME TO transcript"}}}}});
  ASSERT_TRUE(swapped.ok()) << swapped.error();
  EXPECT_EQ(select("SELECT id, name FROM transcript").value(), json::array({{{"id", "new"}, {"name", "abcd"}}}));

  const char* clear_two =
      "DELETE FROM transcript_replaced WHERE rowid IN (SELECT rowid FROM transcript_replaced ORDER BY rowid LIMIT 2)";
  EXPECT_EQ(exec(clear_two).value()[0], 2);
  EXPECT_EQ(exec(clear_two).value()[0], 1);
  EXPECT_EQ(exec(clear_two).value()[0], 0);
  ASSERT_TRUE(exec("DROP TABLE transcript_replaced").ok());
  EXPECT_EQ(select("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").value(),
            json::array({{{"name", "transcript"}}}));
}

TEST_F(ShellSqlTest, PackedRowsCarryTextUnescapedWithUtf16Lengths) {
  ASSERT_TRUE(exec("CREATE TABLE t (a TEXT, b, c)").ok());
  const std::string with_nul("x\0y", 3);
  ASSERT_TRUE(exec("INSERT INTO t VALUES (?, ?, ?)", {"\"quoted\" é😀", nullptr, 3}).ok());
  ASSERT_TRUE(exec("INSERT INTO t VALUES (?, ?, ?)", {with_nul, 2.5, ""}).ok());
  ASSERT_TRUE(exec("INSERT INTO t VALUES (CAST(X'61FF62' AS TEXT), X'0102', NULL)").ok());
  auto packed = call(*sql, "select", {{"db", db}, {"query", "SELECT * FROM t"}, {"values", json::array()}, {"packed", true}});
  ASSERT_TRUE(packed.ok()) << packed.error();
  const auto* raw = raw_text_of(*packed);
  ASSERT_NE(raw, nullptr);
  const std::string text(raw->begin(), raw->end());
  // é is one UTF-16 unit, 😀 two; an invalid byte becomes U+FFFD (one unit);
  // numbers are bound as floats.
  const std::string expected = "\"quoted\" é😀" + with_nul + "a\xEF\xBF\xBD" "b" "\n"
      R"({"cells":[12,null,[3.0],3,[2.5],0,3,{"blob":[1,2]},null],"columns":["a","b","c"]})";
  EXPECT_EQ(text, expected);
  // Without the flag the same rows come as JSON.
  EXPECT_EQ(select("SELECT a FROM t WHERE c = 3").value(), json::array({{{"a", "\"quoted\" é😀"}}}));
  auto empty = call(*sql, "select", {{"db", db}, {"query", "SELECT * FROM t WHERE 0"}, {"values", json::array()}, {"packed", true}});
  ASSERT_TRUE(empty.ok());
  const auto* none = raw_text_of(*empty);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(std::string(none->begin(), none->end()), "\n" R"({"cells":[],"columns":["a","b","c"]})");
}

TEST_F(ShellSqlTest, CloseForgetsTheConnection) {
  EXPECT_EQ(call_ok(*sql, "close", {{"db", db}}), true);
  EXPECT_EQ(call_ok(*sql, "close", {{"db", db}}), false);
  EXPECT_FALSE(exec("SELECT 1").ok());
  ASSERT_TRUE(call(*sql, "load", {{"db", db}}).ok());
  EXPECT_TRUE(exec("SELECT 1").ok());
}

}  // namespace
}  // namespace ostrel::shell::testing
