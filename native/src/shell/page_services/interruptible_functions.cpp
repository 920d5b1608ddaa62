/*
 * Replaces SQLite's instr, replace, trim, ltrim and rtrim on one connection with versions that
 * meter their own work. Each call builds a Meter from its function's user data, which is the
 * should_stop callback given at install, and charges it the bytes it compares. Once the charges
 * reach 2^24, the callback is asked; a true answer fails the call with SQLITE_INTERRUPT. The count
 * starts again at zero for every call.
 */
#include "shell/page_services/interruptible_functions.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace ostrel::shell {
namespace {

// About as much work as a few milliseconds take between two looks.
constexpr std::uint64_t kWorkBetweenChecks = 1ull << 24;

// Counts the bytes a function compares and asks, now and then, whether to stop.
class Meter {
 public:
  // Every function is registered with the should_stop pointer as its user data, so it is read back
  // as that type; the reference holds only while the caller keeps the callback alive.
  explicit Meter(sqlite3_context* ctx) : should_stop_(*static_cast<std::function<bool()>*>(sqlite3_user_data(ctx))) {}
  // True once the call must give up.
  bool spend(std::uint64_t work) {
    // The callback runs only when the count reaches kWorkBetweenChecks, and the count then
    // restarts. A loop charging one byte per step asks once every 16,777,216 steps.
    work_ += work;
    if (work_ < kWorkBetweenChecks) return false;
    work_ = 0;
    return should_stop_();
  }

 private:
  std::function<bool()>& should_stop_;
  std::uint64_t work_ = 0;
};

// Frees the copies made by sqlite3_value_dup when they leave scope, on every return path of instr.
struct ValueFree {
  void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
};
using ValueCopy = std::unique_ptr<sqlite3_value, ValueFree>;

// UTF-8 continuation bytes have the form 10xxxxxx, so stepping past them moves over a whole
// character.
bool continuation_byte(unsigned char c) { return (c & 0xc0) == 0x80; }

// instr(haystack, needle): the position of the first needle in characters
// (in bytes when both are blobs), 1 for the first, 0 when there is none.
void instr(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int haystack_type = sqlite3_value_type(argv[0]);
  const int needle_type = sqlite3_value_type(argv[1]);
  // Returning without setting a result gives NULL, as instr does for a NULL argument.
  if (haystack_type == SQLITE_NULL || needle_type == SQLITE_NULL) return;
  int haystack_bytes = sqlite3_value_bytes(argv[0]);
  int needle_bytes = sqlite3_value_bytes(argv[1]);
  // An empty needle is found at position 1.
  int position = 1;
  if (needle_bytes > 0) {
    const unsigned char* haystack = nullptr;
    const unsigned char* needle = nullptr;
    bool text = true;
    ValueCopy haystack_copy, needle_copy;
    if (haystack_type == SQLITE_BLOB && needle_type == SQLITE_BLOB) {
      haystack = static_cast<const unsigned char*>(sqlite3_value_blob(argv[0]));
      needle = static_cast<const unsigned char*>(sqlite3_value_blob(argv[1]));
      text = false;
    } else if (haystack_type != SQLITE_BLOB && needle_type != SQLITE_BLOB) {
      haystack = sqlite3_value_text(argv[0]);
      needle = sqlite3_value_text(argv[1]);
    } else {
      // One blob, one text: both compared as text, without changing the arguments.
      haystack_copy.reset(sqlite3_value_dup(argv[0]));
      needle_copy.reset(sqlite3_value_dup(argv[1]));
      // A failed copy is reported as out of memory.
      if (!haystack_copy || !needle_copy) return sqlite3_result_error_nomem(ctx);
      haystack = sqlite3_value_text(haystack_copy.get());
      haystack_bytes = sqlite3_value_bytes(haystack_copy.get());
      needle = sqlite3_value_text(needle_copy.get());
      needle_bytes = sqlite3_value_bytes(needle_copy.get());
    }
    // A null pointer with a non-zero size means SQLite could not produce the text, which is
    // reported as out of memory.
    if (!needle || (haystack_bytes && !haystack)) return sqlite3_result_error_nomem(ctx);
    Meter meter(ctx);
    const unsigned char first = needle[0];
    // Each step compares at the current byte and charges needle_bytes when the first byte matches,
    // since a full memcmp follows, or 1 otherwise. It then moves one byte for blobs or one whole
    // character for text, and position counts those steps. Example: in haystack "aéb" with needle
    // "b", 'a' fails, position 2 skips both bytes of "é", and position 3 matches.
    while (needle_bytes <= haystack_bytes) {
      const bool first_matches = haystack[0] == first;
      if (first_matches && std::memcmp(haystack, needle, needle_bytes) == 0) break;
      if (meter.spend(first_matches ? needle_bytes : 1)) return sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
      ++position;
      do {
        --haystack_bytes;
        ++haystack;
      } while (text && continuation_byte(haystack[0]));
    }
    // Leaving the loop because too little haystack is left for the needle means no match.
    if (needle_bytes > haystack_bytes) position = 0;
  }
  sqlite3_result_int(ctx, position);
}

// replace(text, pattern, replacement): every pattern, left to right, replaced.
void replace(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const unsigned char* text = sqlite3_value_text(argv[0]);
  // A NULL text or pattern gives a NULL result.
  if (!text) return;
  const std::int64_t text_bytes = sqlite3_value_bytes(argv[0]);
  const unsigned char* pattern = sqlite3_value_text(argv[1]);
  if (!pattern) return;
  // An empty pattern returns the text unchanged.
  if (pattern[0] == 0) {
    return sqlite3_result_text64(ctx, reinterpret_cast<const char*>(text), text_bytes, SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  const std::int64_t pattern_bytes = sqlite3_value_bytes(argv[1]);
  const unsigned char* replacement = sqlite3_value_text(argv[2]);
  if (!replacement) return;
  const std::int64_t replacement_bytes = sqlite3_value_bytes(argv[2]);
  // The connection's length limit bounds the result; passing -1 to sqlite3_limit only reads the
  // limit.
  const std::int64_t limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
  // out_size is the space the result needs so far, the terminating NUL included, counting the rest
  // of the text as copied unchanged.
  std::int64_t out_size = text_bytes + 1;
  if (out_size > limit) return sqlite3_result_error_toobig(ctx);
  auto* out = static_cast<unsigned char*>(sqlite3_malloc64(out_size));
  if (!out) return sqlite3_result_error_nomem(ctx);
  Meter meter(ctx);
  std::int64_t i = 0;
  std::int64_t j = 0;
  unsigned grown = 0;
  // i runs only to the last place where a whole pattern fits; the bytes after that are copied in
  // one piece after the loop.
  for (; i <= text_bytes - pattern_bytes; ++i) {
    const bool first_matches = text[i] == pattern[0];
    if (meter.spend(first_matches ? pattern_bytes : 1)) {
      sqlite3_free(out);
      return sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
    }
    if (!first_matches || std::memcmp(&text[i], pattern, pattern_bytes) != 0) {
      out[j++] = text[i];
      continue;
    }
    // Only a longer replacement raises the need; equal or shorter ones fit in the text's own size.
    if (replacement_bytes > pattern_bytes) {
      out_size += replacement_bytes - pattern_bytes;
      if (out_size - 1 > limit) {
        sqlite3_free(out);
        return sqlite3_result_error_toobig(ctx);
      }
      // Grown on the 1st, 2nd, 4th, 8th ... replacement, to twice what it needs.
      ++grown;
      // grown is a power of two on the 1st, 2nd, 4th… growth. The new size adds as much again as
      // all growth so far. Example: text 10, pattern 1, replacement 3 gives a need of 13 and a
      // buffer of 15, then a need of 15 and a buffer of 19, and the third replacement's 17 fits
      // without growing.
      if ((grown & (grown - 1)) == 0) {
        auto* bigger = static_cast<unsigned char*>(sqlite3_realloc64(out, out_size + (out_size - text_bytes - 1)));
        if (!bigger) {
          sqlite3_free(out);
          return sqlite3_result_error_nomem(ctx);
        }
        out = bigger;
      }
    }
    std::memcpy(&out[j], replacement, replacement_bytes);
    j += replacement_bytes;
    // Skips the rest of the matched pattern; the loop's ++i then moves past its last byte.
    i += pattern_bytes - 1;
  }
  // Copies the tail that is too short to hold a pattern.
  std::memcpy(&out[j], &text[i], text_bytes - i);
  j += text_bytes - i;
  out[j] = 0;
  // The buffer goes to SQLite with sqlite3_free as its destructor, so it is not freed here.
  sqlite3_result_text64(ctx, reinterpret_cast<char*>(out), j, sqlite3_free, SQLITE_UTF8);
}

// The characters of a trim set, each as the engine splits them: a lead byte
// with the continuation bytes after it.
std::vector<std::pair<const unsigned char*, unsigned>> characters(const unsigned char* set) {
  // A byte of 0xc0 or more takes the continuation bytes after it, and any other byte stands alone:
  // "aé" gives ("a", 1) and ("é", 2).
  std::vector<std::pair<const unsigned char*, unsigned>> out;
  for (const unsigned char* z = set; *z;) {
    const unsigned char* start = z;
    if (*z++ >= 0xc0) {
      while (continuation_byte(*z)) ++z;
    }
    out.emplace_back(start, static_cast<unsigned>(z - start));
  }
  return out;
}

// Bit flags, with kBoth equal to kLeft | kRight, so trim tests each side with &.
enum Side { kLeft = 1, kRight = 2, kBoth = 3 };

// trim, ltrim, rtrim: the characters of the set, or blanks, removed from
// the ends.
void trim(sqlite3_context* ctx, int argc, sqlite3_value** argv, int side) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  const unsigned char* in = sqlite3_value_text(argv[0]);
  if (!in) return;
  auto in_bytes = static_cast<unsigned>(sqlite3_value_bytes(argv[0]));
  // With one argument, the set is a single space.
  static const unsigned char kBlank[] = " ";
  const unsigned char* set = kBlank;
  if (argc == 2) {
    set = sqlite3_value_text(argv[1]);
    if (!set) return;
  }
  const auto chars = characters(set);
  Meter meter(ctx);
  // Removes the first character of the set that the text starts (or ends)
  // with; false when none does.
  bool stopped = false;
  // Each try charges the size of every set character it compares, so a long set on a long text is
  // metered as well.
  const auto remove_one = [&](bool at_end) {
    for (const auto& [bytes, size] : chars) {
      if (meter.spend(size)) {
        stopped = true;
        return false;
      }
      if (size > in_bytes || std::memcmp(at_end ? &in[in_bytes - size] : in, bytes, size) != 0) continue;
      if (!at_end) in += size;
      in_bytes -= size;
      return true;
    }
    return false;
  };
  // The left end is trimmed fully before the right one; the right end is skipped once the meter
  // has asked to stop.
  if (side & kLeft) {
    while (in_bytes > 0 && remove_one(false)) {
    }
  }
  if (side & kRight) {
    while (!stopped && in_bytes > 0 && remove_one(true)) {
    }
  }
  if (stopped) return sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
  // in and in_bytes now mark the kept middle; SQLITE_TRANSIENT makes SQLite copy it, because it
  // points into the argument.
  sqlite3_result_text64(ctx, reinterpret_cast<const char*>(in), in_bytes, SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Fixes the side at compile time, so each name gets a plain function pointer of the callback type.
template <int kSide>
void trim_side(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  trim(ctx, argc, argv, kSide);
}

}  // namespace

// Registers the eight entries of the table, each under the built-in's name and argument count. The
// first failure stops the loop and its code is returned, and the functions already registered stay
// in place.
int install_interruptible_functions(sqlite3* db, std::function<bool()>* should_stop) {
  // Marked deterministic and innocuous, as the built-ins they stand in for are.
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  struct Function {
    const char* name;
    int args;
    void (*run)(sqlite3_context*, int, sqlite3_value**);
  };
  const Function functions[] = {
      {"instr", 2, instr},
      {"replace", 3, replace},
      {"trim", 1, trim_side<kBoth>},
      {"trim", 2, trim_side<kBoth>},
      {"ltrim", 1, trim_side<kLeft>},
      {"ltrim", 2, trim_side<kLeft>},
      {"rtrim", 1, trim_side<kRight>},
      {"rtrim", 2, trim_side<kRight>},
  };
  for (const auto& f : functions) {
    const int rc = sqlite3_create_function_v2(db, f.name, f.args, kFlags, should_stop, f.run, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

}  // namespace ostrel::shell
