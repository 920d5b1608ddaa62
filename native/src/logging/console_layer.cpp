/*
 * Formats log events as single console lines and writes them. format_console_line builds a line in
 * a fixed order: time stamp, padded level, span chain, target, message and fields. Every piece of
 * outside text goes through append_escaped, which rewrites control bytes so the text cannot break
 * the line. ConsoleLayer::write_event formats into a per-thread buffer and writes the result under
 * the stream lock.
 */
#include "logging/console_layer.hpp"

#include <array>
#include <chrono>
#include <ctime>

namespace ostrel::logging {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Covers C0 controls (below 0x20) and DEL; bytes 0x80 and up are left to the C1 check in
// append_escaped.
bool needs_escape(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Writes two lowercase hex digits: for c = 0x1b, c >> 4 is 1 and c & 0xf is 11, giving \x1b.
void append_hex_escape(std::string& out, unsigned char c) {
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xf];
}

// Seconds part of the time stamp, rebuilt only when the second changes.
struct SecondCache {
  std::int64_t second = -1;
  std::array<char, 20> text{};  // "YYYY-MM-DDTHH:MM:SS"
};

// Uses UTC through gmtime_r. The cache is per thread, so it needs no lock, and the start value -1
// forces the first call to format. Example: unix_ns 1'500'000'123'456'789 gives second
// 1'500'000'123 and micros 123456, written as .123456Z.
void append_time(std::string& out, std::uint64_t unix_ns) {
  thread_local SecondCache cache;
  auto second = static_cast<std::int64_t>(unix_ns / 1'000'000'000);
  if (second != cache.second) {
    std::time_t t = static_cast<std::time_t>(second);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // The 20-byte buffer holds the 19 characters of this format plus the terminator.
    std::strftime(cache.text.data(), cache.text.size(), "%Y-%m-%dT%H:%M:%S", &tm);
    cache.second = second;
  }
  out.append(cache.text.data(), 19);
  auto micros = static_cast<unsigned>((unix_ns / 1000) % 1'000'000);
  char frac[8] = {'.', 0, 0, 0, 0, 0, 0, 'Z'};
  // Digits are filled from the right so leading zeros stay: 42 microseconds gives .000042Z.
  for (int i = 6; i >= 1; --i) {
    frac[i] = static_cast<char>('0' + micros % 10);
    micros /= 10;
  }
  out.append(frac, sizeof frac);
}

// Each name is five characters wide so the columns line up; an out-of-range value prints as INFO.
const char* padded_level(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return " INFO";
    case Level::Warn: return " WARN";
    case Level::Error: return "ERROR";
  }
  return " INFO";
}

// With leading_space true, a space also goes before the first pair; inside span braces it is
// false, so the first pair follows '{' directly.
void append_fields(std::string& out, const Fields& fields, bool leading_space) {
  for (const auto& [key, value] : fields) {
    if (leading_space) out += ' ';
    leading_space = true;
    append_escaped(out, key);
    out += '=';
    append_escaped(out, value);
  }
}

// Recursing into the parent first prints the outermost span first, as in outer{a=1}:inner:.
void append_spans(std::string& out, const SpanData* span) {
  if (!span) return;
  append_spans(out, span->parent);
  append_escaped(out, span->name);
  if (!span->fields.empty()) {
    out += '{';
    append_fields(out, span->fields, false);
    out += '}';
  }
  out += ':';
}

}  // namespace

std::string escaped_line(std::string_view before, std::string_view text, std::string_view after) {
  std::string line(before);
  append_escaped(line, text);
  line.append(after);
  line += '\n';
  return line;
}

void append_escaped(std::string& out, std::string_view text) {
  std::size_t clean_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // A C1 control in UTF-8 is 0xC2 followed by 0x80..0x9F. Only the second byte is written and i
    // skips past it, so 0xC2 0x85 becomes \x85.
    bool c1 = c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(text[i + 1]) <= 0x9f;
    if (!needs_escape(c) && !c1) continue;
    // Runs of ordinary bytes are copied in one append, from clean_from up to the byte being
    // escaped.
    out.append(text.data() + clean_from, i - clean_from);
    if (c1) {
      append_hex_escape(out, static_cast<unsigned char>(text[++i]));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      append_hex_escape(out, c);
    }
    clean_from = i + 1;
  }
  out.append(text.data() + clean_from, text.size() - clean_from);
}

void format_console_line(std::string& out, std::uint64_t unix_ns, Level level, std::string_view target,
                         std::string_view message, const Fields& fields, const SpanData* innermost) {
  append_time(out, unix_ns);
  out += ' ';
  out += padded_level(level);
  out += ' ';
  if (innermost) {
    append_spans(out, innermost);
    out += ' ';
  }
  append_escaped(out, target);
  out += ':';
  if (!message.empty()) {
    out += ' ';
    append_escaped(out, message);
  }
  append_fields(out, fields, true);
  out += '\n';
}

void ConsoleLayer::write_event(Level level, std::string_view target, std::string_view message,
                               const Fields& fields, const SpanData* innermost) {
  // The thread_local buffer keeps its capacity across calls, so repeated lines reuse the same
  // storage.
  thread_local std::string line;
  line.clear();
  auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
  format_console_line(line, now, level, target, message, fields, innermost);
  // The stream lock is held across the write and the flush, so lines from other threads cannot
  // interleave; the unlocked calls depend on this lock.
  flockfile(out_);
  fwrite_unlocked(line.data(), 1, line.size(), out_);
  fflush_unlocked(out_);
  funlockfile(out_);
}

}  // namespace ostrel::logging
