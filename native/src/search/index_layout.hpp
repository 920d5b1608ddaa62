#pragma once
// What lies inside the index directory: numbered generations and a stub
// file naming the current one. A generation is a compacted database
// (gen-N) and a small database beside it (gen-N-recent) that takes every
// new document, so a batch rewrites the small one's blocks instead of the
// large one's; readers combine the two. Compaction merges both into the
// next generation's compacted database, starts its recent one empty, and
// switches the stub, so a search never sees a half-written index; a reader
// that opened the old generation keeps its open files until it is done.
// Plain Xapian tools open the directory through the stub as well.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace ostrel::search {

inline constexpr std::string_view kStubFile = "XAPIANDB";

struct Generation {
  std::uint64_t number = 0;
  std::filesystem::path path;    // the compacted database
  std::filesystem::path recent;  // empty in a stub of the older one-database layout
  bool operator==(const Generation&) const = default;
};

// The generation the stub names; none when there is no stub (no index yet,
// or an index of the older single-database layout) or it cannot be read.
std::optional<Generation> current_generation(const std::filesystem::path& dir);
std::filesystem::path generation_path(const std::filesystem::path& dir, std::uint64_t number);
std::filesystem::path recent_path(const std::filesystem::path& dir, std::uint64_t number);

// A generation number no directory in `dir` has yet, so a new generation
// never lands on one another writer may still be using.
std::uint64_t unused_generation(const std::filesystem::path& dir);

// Points the stub at generation `number` and its recent database, atomically.
Result<void> switch_generation(const std::filesystem::path& dir, std::uint64_t number);

// Removes every entry of `dir` but the stub and the generation `keep`
// (none: everything). Used on a directory of another layout and for
// generations left behind; symbolic links are removed, never followed.
void remove_all_but(const std::filesystem::path& dir, std::optional<std::uint64_t> keep);

}  // namespace ostrel::search
