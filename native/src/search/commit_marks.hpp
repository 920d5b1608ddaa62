#pragma once
// How the two databases of a generation commit as one. A commit that
// removes documents from the compacted database commits the recent one
// first, recording there the mark the compacted one is to reach and which
// of its documents go, then commits the compacted one with that mark. A
// reader takes the pair only where the marks agree; a writer that finds the
// compacted one a mark behind (its predecessor stopped between the two
// commits) finishes the removals before anything else.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <xapian.h>

namespace ostrel::search {

// In the compacted database: its own mark.
inline constexpr std::string_view kCompactedMarkKey = "ostrel:mark";
// In the recent database: the mark the compacted one has with this commit,
// and the documents of it that this commit removes.
inline constexpr std::string_view kExpectedMarkKey = "ostrel:compacted-mark";
inline constexpr std::string_view kPendingRemovalsKey = "ostrel:compacted-removals";

std::uint64_t read_mark(const Xapian::Database& db, std::string_view key);

std::string encode_docids(const std::vector<Xapian::docid>& ids);
// Malformed input reads as what came before it.
std::vector<Xapian::docid> decode_docids(std::string_view bytes);

// Whether some writer holds the lock of the database at `path` (read only:
// it takes no lock itself).
bool writer_holds(const std::filesystem::path& path);

}  // namespace ostrel::search
