// The SQL service on real SQLite: value mapping, the engine's own error
// texts, and the all-or-nothing batch.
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
  for (const char* bad : {"sqlite:../x.db", "sqlite:/tmp/x.db", "mysql://host/db", "sqlite:"}) {
    EXPECT_FALSE(call(*sql, "load", {{"db", bad}}).ok()) << bad;
  }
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
