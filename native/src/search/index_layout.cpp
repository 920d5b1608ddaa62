/*
 * Reads and writes the stub file that names the current generation, and builds the paths of
 * generation directories. A stub holds lines in Xapian's stub form, each a backend name and a
 * relative path, here "gen-N" for a compacted database and "gen-N-recent" for its recent one.
 * current_generation accepts one compacted line and at most one recent line, both of the same
 * number. switch_generation rewrites the stub in one atomic step. unused_generation returns one
 * past every number it sees, and remove_all_but clears whatever is not kept.
 */
#include "search/index_layout.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "base/number_text.hpp"
#include "base/unique_fd.hpp"
#include "platform/atomic_file.hpp"

namespace ostrel::search {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackend = "glass ";
constexpr std::string_view kPrefix = "gen-";
constexpr std::string_view kRecentSuffix = "-recent";

// Generations are numbered from 1.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  auto n = parse_unsigned<std::uint64_t>(text);
  // Zero is rejected, so "gen-0" parses as no line at all.
  if (!n || *n == 0) return std::nullopt;
  return n;
}

struct StubLine {
  std::uint64_t number;
  bool recent;
};

std::optional<StubLine> parse_line(std::string_view line) {
  if (line.substr(0, kBackend.size()) != kBackend) return std::nullopt;
  line.remove_prefix(kBackend.size());
  if (line.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  line.remove_prefix(kPrefix.size());
  // The strict length check keeps a bare "-recent" from being taken as a suffix. "5-recent" gives
  // number 5 and recent, while "-recent" leaves text that fails to parse as a number.
  const bool recent = line.size() > kRecentSuffix.size() && line.ends_with(kRecentSuffix);
  if (recent) line.remove_suffix(kRecentSuffix.size());
  auto number = parse_number(line);
  if (!number) return std::nullopt;
  return StubLine{*number, recent};
}

}  // namespace

fs::path generation_path(const fs::path& dir, std::uint64_t number) {
  return dir / (std::string(kPrefix) + std::to_string(number));
}

fs::path recent_path(const fs::path& dir, std::uint64_t number) {
  return dir / (std::string(kPrefix) + std::to_string(number) + std::string(kRecentSuffix));
}

std::optional<Generation> current_generation(const fs::path& dir) {
  // Read on every search: plain system calls, no stream.
  UniqueFd fd(::open((dir / kStubFile).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  char buf[256];
  ssize_t got = ::read(fd.get(), buf, sizeof buf);
  // A single read of at most 256 bytes; a missing or empty stub means no generation.
  if (got <= 0) return std::nullopt;
  std::string_view text(buf, static_cast<std::size_t>(got));
  // Either "recent, compacted" of one generation, or the older stub of a
  // compacted database alone.
  std::optional<StubLine> recent, compacted;
  while (!text.empty()) {
    // When there is no newline, find returns npos, and the min makes the line run to the end of
    // the text.
    const std::size_t end = std::min(text.find('\n'), text.size());
    auto line = parse_line(text.substr(0, end));
    // Skips the newline as well. After a trailing newline the text is empty and the loop ends, but
    // an empty line in the middle fails parse_line and rejects the whole stub.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line) return std::nullopt;
    auto& slot = line->recent ? recent : compacted;
    // A second line of the same kind rejects the stub.
    if (slot) return std::nullopt;
    slot = line;
  }
  // "glass gen-3-recent\nglass gen-3\n" gives generation 3 with both paths. "glass gen-3\n" alone
  // gives an empty recent path, and a recent line alone gives none.
  if (!compacted || (recent && recent->number != compacted->number)) return std::nullopt;
  return Generation{compacted->number, generation_path(dir, compacted->number),
                    recent ? recent_path(dir, compacted->number) : fs::path()};
}

std::uint64_t unused_generation(const fs::path& dir) {
  std::uint64_t highest = 0;
  // The stub's number counts even when its directory is gone, so the result never reuses it.
  if (auto current = current_generation(dir)) highest = current->number;
  std::error_code ec;
  // If the directory cannot be listed, ec is set and the loop body never runs, giving the stub's
  // number plus one, or 1.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string_view name = entry.path().filename().native();
    if (name.substr(0, kPrefix.size()) != kPrefix) continue;
    name.remove_prefix(kPrefix.size());
    // "gen-7-recent" counts as 7. With gen-2 and gen-4-recent present and no stub, the result is
    // 5.
    if (name.ends_with(kRecentSuffix)) name.remove_suffix(kRecentSuffix.size());
    if (auto n = parse_number(name)) highest = std::max(highest, *n);
  }
  return highest + 1;
}

Result<void> switch_generation(const fs::path& dir, std::uint64_t number) {
  // The recent database first: a combined database answers metadata from
  // its first member, and the recent one holds the index-wide figures.
  const std::string name = std::string(kPrefix) + std::to_string(number);
  std::string stub = std::string(kBackend) + name + std::string(kRecentSuffix) + "\n";
  stub += std::string(kBackend) + name + "\n";
  // Readers see either the old stub or the new one, never a partial file.
  return platform::write_file_atomically(dir / kStubFile, stub, 0600);
}

void remove_all_but(const fs::path& dir, std::optional<std::uint64_t> keep) {
  std::error_code ec;
  const std::string kept = keep ? generation_path(dir, *keep).filename().string() : std::string();
  const std::string kept_recent = keep ? recent_path(dir, *keep).filename().string() : std::string();
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // With no generation to keep, even the stub is removed, so the directory is emptied.
    if (keep && (name == kStubFile || name == kept || name == kept_recent)) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);  // a symlink itself, never its target
  }
}

}  // namespace ostrel::search
