#pragma once
// Writes of one file over several calls, so a large file never crosses from
// the page in one message: the first part starts a replacement beside the
// file and answers the write's own id, the later parts name that id, and the
// last moves the replacement into place. Until then the file stays as it
// was, and a crash leaves only a temp file that the next start removes.
//
// Two writes of one file never mix: each has its own temp file, and the one
// that started last wins. A write still under way when another write of the
// same file starts (or, written at once, ends) is dropped; its later parts
// fail with the reason, so only the writer whose content the file holds is
// told it was saved. A write that fails to start takes nothing over.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/atomic_file.hpp"

namespace ostrel::shell {

class PartedWrites {
 public:
  // Starts a write of `path` in parts with its first part; answers the id
  // its later parts name.
  ostrel::Result<std::uint64_t> begin(const std::filesystem::path& path, std::string_view data);
  // Adds a part to the write `id` of `path`; the last (`more` false)
  // replaces the file with the whole.
  ostrel::Result<void> add(std::uint64_t id, const std::filesystem::path& path, std::string_view data, bool more);
  // Replaces the file at once, as a write that starts and ends in one call.
  ostrel::Result<void> write_whole(const std::filesystem::path& path, std::string_view data);

  // Writes under way at once; starting another drops the oldest, so a page
  // that never ends its writes holds no more than these.
  static constexpr std::size_t kMaxUnderWay = 8;
  // Dropped writes remembered, so their later parts are told why.
  static constexpr std::size_t kMaxDropped = 64;

 private:
  struct UnderWay {
    std::uint64_t id;
    std::filesystem::path path;
    platform::AtomicFileWriter writer;
  };
  struct Dropped {
    std::uint64_t id;
    std::string reason;
  };
  // Ends every write of `path` under way: a later write of it has begun.
  void drop_writes_of(const std::filesystem::path& path);
  std::vector<UnderWay>::iterator drop(std::vector<UnderWay>::iterator it, std::string reason);

  std::vector<UnderWay> under_way_;  // oldest first
  std::deque<Dropped> dropped_;      // oldest first
  std::uint64_t next_id_ = 1;
};

}  // namespace ostrel::shell
