#pragma once
// The console layer: one line per event on standard output with time, level,
// the enclosing spans with their fields, the target, the message and the
// event's fields. Control characters are escaped here, so a message cannot
// start a line of its own; the exported record keeps the text unchanged.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "logging/tracing.hpp"

namespace ostrel::logging {

// Appends `text` with C0, DEL and C1 control characters written as \n, \r,
// \t or \xHH.
void append_escaped(std::string& out, std::string_view text);
// `before`, then `text` escaped as above, `after` and a line break: a line of
// plain output that shows outside text, which can never start a line of its own.
std::string escaped_line(std::string_view before, std::string_view text, std::string_view after = {});

// "2026-12-16T10:08:13.123456Z  INFO log{level=Info}:log_js{...}: noteloom::log_plugin: text key=value\n"
void format_console_line(std::string& out, std::uint64_t unix_ns, Level level, std::string_view target,
                         std::string_view message, const Fields& fields, const SpanData* innermost);

class ConsoleLayer {
 public:
  explicit ConsoleLayer(std::FILE* out) : out_(out) {}
  // Writes and flushes one whole line, so lines of different threads never mix.
  void write_event(Level level, std::string_view target, std::string_view message, const Fields& fields,
                   const SpanData* innermost);

 private:
  std::FILE* out_;
};

}  // namespace ostrel::logging
