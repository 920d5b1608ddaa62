#pragma once
// Replaces a file so that a crash at any moment leaves either the old or the
// new content, never a torn file: temp file beside it, fsync, rename, fsync
// of the directory.
#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace ostrel::platform {

// A replacement written in parts: the parts go to a temp file beside the
// file, which commit() moves into place. Dropped before that, it removes its
// temp file and the file stays as it was.
class AtomicFileWriter {
 public:
  // `mode` as for write_file_atomically.
  static ostrel::Result<AtomicFileWriter> begin(const std::filesystem::path& path, mode_t mode = 0644);
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  ostrel::Result<void> append(std::string_view data);
  // Syncs the parts and renames them over the file; the writer is spent after.
  ostrel::Result<void> commit();

 private:
  AtomicFileWriter(std::filesystem::path path, std::string temp, UniqueFd fd);
  void discard();
  std::filesystem::path path_;
  std::string temp_;  // empty once committed or discarded
  UniqueFd fd_;
};

// `mode` applies when the file is new; an existing file keeps its read and
// write bits but never passes on execute, set-id or sticky bits, so writing
// over a program leaves data, not a program.
ostrel::Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content,
                                           mode_t mode = 0644);

// A write cut short by a crash leaves its temp file behind. Removes such temp
// files (for `target` only, when given) last changed before `changed_before`,
// in `dir` and, when `recursive`, below it; links are not followed. Answers
// how many.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir, std::filesystem::file_time_type changed_before,
                                    bool recursive, std::string_view target = {});

}  // namespace ostrel::platform
