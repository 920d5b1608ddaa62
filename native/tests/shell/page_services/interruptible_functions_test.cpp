// instr, replace and the trims as the connection runs them: the engine's
// own answers for every kind of input, and a call that must stop giving up
// inside its one step.
#include "shell/page_services/interruptible_functions.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <string>

namespace ostrel::shell::testing {
namespace {

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, Closer>;

Connection open_memory() {
  sqlite3* raw = nullptr;
  sqlite3_open(":memory:", &raw);
  return Connection(raw);
}

// The value of `expression` as quote() writes it, or "error: <text>".
std::string evaluate(sqlite3* db, const std::string& expression) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, ("SELECT quote(" + expression + ")").c_str(), -1, &raw, nullptr) != SQLITE_OK)
    return std::string("error: ") + sqlite3_errmsg(db);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
  if (sqlite3_step(raw) != SQLITE_ROW) return std::string("error: ") + sqlite3_errmsg(db);
  return reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
}

class InterruptibleFunctions : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(install_interruptible_functions(ours.get(), &should_stop), SQLITE_OK); }
  Connection engine = open_memory();
  Connection ours = open_memory();
  std::atomic<bool> stop{false};
  std::function<bool()> should_stop = [this] { return stop.load(); };
};

TEST_F(InterruptibleFunctions, AnswerAsTheEnginesOwn) {
  const char* expressions[] = {
      // instr: characters for text, bytes for blobs, text for a mix.
      "instr('hello world', 'o')", "instr('hello world', 'z')", "instr('hello', '')", "instr('', 'a')",
      "instr('', '')", "instr(NULL, 'a')", "instr('a', NULL)", "instr('héllo wörld', 'wö')",
      "instr('😀😀x😀', 'x')", "instr(X'00010203', X'0203')", "instr(X'000102', X'05')", "instr(X'68656C6C6F', 'll')",
      "instr('hello', X'6C6F')", "instr(12345, 34)", "instr(1.5, '.')", "instr('aaab', 'aab')",
      "instr(CAST(X'C3A961808062' AS TEXT), CAST(X'80' AS TEXT))", "instr(CAST(X'6180C3A962' AS TEXT), 'b')",
      "instr('abc', 'abcd')",
      // replace: every pattern, left to right, not overlapping.
      "replace('aaaa', 'aa', 'b')", "replace('abcabc', 'bc', 'XYZW')", "replace('abc', '', 'x')",
      "replace('abc', 'z', 'x')", "replace(NULL, 'a', 'b')", "replace('abc', NULL, 'b')", "replace('abc', 'a', NULL)",
      "replace('héllo', 'é', 'e')", "replace(X'616263', 'b', 'B')", "replace(123123, 2, 9)",
      "replace('aaa', 'a', '')", "replace('ab', 'ab', 'ab')", "length(replace(printf('%.*c', 1000, 'a'), 'a', 'bb'))",
      // trims: blanks, or the characters of a set, from either end.
      "trim('  x  ')", "ltrim('  x  ')", "rtrim('  x  ')", "trim('xxhixx', 'x')", "ltrim('abcba', 'ab')",
      "rtrim('abcba', 'ab')", "trim('', 'x')", "trim('abc', '')", "trim(NULL)", "trim('abc', NULL)",
      "trim('ééaéé', 'é')", "trim('😀a😀', '😀')", "trim(123321, 13)", "trim(X'20612020')",
      "trim(CAST(X'C3A9C3' AS TEXT), CAST(X'C3' AS TEXT))", "rtrim('abcabc', 'cba')",
  };
  for (const char* e : expressions) EXPECT_EQ(evaluate(ours.get(), e), evaluate(engine.get(), e)) << e;
}

// Calls of each function that take minutes in one step give up when asked
// to; short calls answer before anything is asked.
TEST_F(InterruptibleFunctions, ALongCallStopsWhenAsked) {
  stop = true;
  EXPECT_EQ(evaluate(ours.get(), "instr('hello', 'l')"), "3");
  const char* long_calls[] = {
      "instr(printf('%.*c', 3000000, 'a'), printf('%.*c', 1000000, 'a') || 'b')",
      "replace(printf('%.*c', 3000000, 'a'), printf('%.*c', 1000000, 'a') || 'b', 'x')",
      "trim(printf('%.*c', 3000000, 'a'), printf('%.*c', 1000000, 'b') || 'a')",
      "ltrim(printf('%.*c', 3000000, 'a'), printf('%.*c', 1000000, 'b') || 'a')",
      "rtrim(printf('%.*c', 3000000, 'a'), printf('%.*c', 1000000, 'b') || 'a')",
  };
  for (const char* e : long_calls) EXPECT_EQ(evaluate(ours.get(), e), "error: interrupted") << e;
}

}  // namespace
}  // namespace ostrel::shell::testing
