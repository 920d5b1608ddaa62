#pragma once
// The files the user dropped on the window or picked to open, kept on disk
// so the meetings made from them can be read again in later runs. Only the
// shell adds to it (on a drop or a pick); the page can ask to forget an
// entry, never to add one. Each entry is the path as the user gave it and
// the real path it stood for then, which is what later runs admit: a link
// changed since cannot widen it.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace ostrel::shell {

// The record's file in the application's configuration directory, which no
// page service writes.
inline constexpr const char* kGrantRecordFile = "granted-files.json";

// Past either bound the oldest entries go: their files must be dropped
// again after the next start.
struct GrantRecordBounds {
  std::size_t entries = 4096;
  std::size_t bytes = 1024 * 1024;  // of the file
};

class GrantRecord {
 public:
  using Bounds = GrantRecordBounds;

  struct Entry {
    std::string path;             // as dropped or picked
    std::filesystem::path real;   // where it led then
    bool operator==(const Entry&) const = default;
  };

  // Reads `file` (a missing one is an empty record; one that cannot be read
  // is logged and treated as empty, and replaced at the next change).
  explicit GrantRecord(std::filesystem::path file, Bounds bounds = {});

  // Oldest first.
  std::vector<Entry> entries() const;
  // Adds the entry (an entry of the same path moves to the end, as newest),
  // drops the oldest past the bounds and writes the file. Answers the
  // entries that were dropped for the bounds.
  Result<std::vector<Entry>> add(Entry entry);
  // Removes the entries of exactly `path`; answers whether there was one.
  Result<bool> forget(const std::string& path);

  // The record's text for `entries`, and the entries of a record's text
  // (entries that are not absolute, NUL-free paths are left out).
  static std::string to_text(const std::vector<Entry>& entries);
  static Result<std::vector<Entry>> from_text(const std::string& text);

 private:
  Result<void> save() const;
  std::filesystem::path file_;
  Bounds bounds_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace ostrel::shell
