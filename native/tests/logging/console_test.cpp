/*
 * Checks the console layout that format_console_line builds and the escaping that append_escaped
 * applies, then checks that ConsoleLayer writes whole lines to a stdio stream. Each line is a UTC
 * timestamp, a level padded to five characters, the enclosing spans outermost first, the target,
 * the message and the fields. Control characters in spans, messages and fields are escaped, so
 * every line ends at its own single newline.
 */
#include <gtest/gtest.h>

#include "logging/console_layer.hpp"

namespace ostrel::logging {
namespace {

// Builds a root span record (no parent) at Info level with the given target, name and fields.
SpanData span_data(std::string target, std::string name, Fields fields) {
  SpanData s;
  s.level = Level::Info;
  s.target = std::move(target);
  s.name = std::move(name);
  s.fields = std::move(fields);
  return s;
}

// Nanoseconds since the epoch: 1 s plus 2,000 ns, printed as 00:00:01.000002Z, which shows that
// the timestamp keeps microseconds.
constexpr std::uint64_t kOneSecondAndTwoMicros = 1'000'002'000;

std::string line_for(Level level, std::string_view target, std::string_view message, const Fields& fields,
                     const SpanData* span = nullptr) {
  std::string out;
  format_console_line(out, kOneSecondAndTwoMicros, level, target, message, fields, span);
  return out;
}

// "INFO" is padded to " INFO" to match the width of "ERROR". Fields follow as key=value separated
// by spaces, and an empty message adds no extra space before them.
TEST(ConsoleLine, EventOutsideAnySpan) {
  EXPECT_EQ(line_for(Level::Info, "noteloom", "Adding doc", {{"id", "a.mp3"}, {"n", "2"}}),
            "1970-01-01T00:00:01.000002Z  INFO noteloom: Adding doc id=a.mp3 n=2\n");
  EXPECT_EQ(line_for(Level::Error, "noteloom", "", {{"message", "x"}}),
            "1970-01-01T00:00:01.000002Z ERROR noteloom: message=x\n");
}

TEST(ConsoleLine, ShowsEnclosingSpansOutermostFirst) {
  SpanData log = span_data("noteloom", "log", {{"level", "Warn"}, {"file", "None"}});
  SpanData log_js = span_data("noteloom::log_plugin", "log_js", {{"user_id", "unknown"}});
  // Set through the parent pointer. The line prints name{fields} for each span from the root down,
  // joined by ':', before the target.
  log_js.parent = &log;
  EXPECT_EQ(line_for(Level::Warn, "noteloom::log_plugin", "disk low", {{"key_values", "None"}}, &log_js),
            "1970-01-01T00:00:01.000002Z  WARN log{level=Warn file=None}:log_js{user_id=unknown}: "
            "noteloom::log_plugin: disk low key_values=None\n");
}

// A page message must not be able to start a console line of its own or
// drive the terminal; everything else stays as written.
TEST(ConsoleLine, EscapesControlCharactersEverywhere) {
  SpanData span = span_data("noteloom", "log", {{"message", "a\nb"}});
  std::string line = line_for(Level::Info, "noteloom", "one\r\ntwo\x1b[31m", {{"k", "v\tw"}}, &span);
  EXPECT_EQ(line,
            "1970-01-01T00:00:01.000002Z  INFO log{message=a\\nb}: noteloom: one\\r\\ntwo\\x1b[31m k=v\\tw\n");
  // The only raw newline is the terminator, so the text cannot start a second line.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

// Control bytes become \n, \r, \t or \xNN. A two-byte UTF-8 C1 control is written as a single \xNN
// of its code point. Printable UTF-8 and backslashes pass through unchanged.
TEST(ConsoleEscape, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"", ""},
      {"a\nb", "a\\nb"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b" "31m", "c1 \\x9b31m"},       // CSI as a C1 character
      {"nbsp \xc2\xa0 ok", "nbsp \xc2\xa0 ok"},  // printable, left alone
      {"caf\xc3\xa9 \xe2\x80\x94 ok", "caf\xc3\xa9 \xe2\x80\x94 ok"},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_escaped(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(ConsoleLayer, WritesWholeLinesToItsStream) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // The layer writes to the stream it is given; rewinding and reading back shows exactly what
  // reached the file.
  ConsoleLayer console(f);
  console.write_event(Level::Info, "noteloom", "first", {}, nullptr);
  console.write_event(Level::Warn, "noteloom", "second\nline", {}, nullptr);
  std::rewind(f);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) text += buf;
  std::fclose(f);
  EXPECT_NE(text.find(" INFO noteloom: first\n"), std::string::npos);
  EXPECT_NE(text.find(" WARN noteloom: second\\nline\n"), std::string::npos);
  // The embedded newline in "second\nline" was escaped, so the two events give exactly two line
  // endings.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

}  // namespace
}  // namespace ostrel::logging
