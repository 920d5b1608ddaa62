#pragma once
// Writes of one file over several calls, so a large file never crosses from
// the page in one message: the first part starts a replacement beside the
// file, the last moves it into place. Until then the file stays as it was,
// and a crash leaves only a temp file that the next start removes.
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/atomic_file.hpp"

namespace ostrel::shell {

class PartedWrites {
 public:
  // `append`: adds to the write of `path` under way (an error when there is
  // none); otherwise starts it anew, dropping one under way. `more`: parts
  // follow; otherwise the file is replaced now.
  ostrel::Result<void> write(const std::filesystem::path& path, std::string_view data, bool append, bool more);

  // Writes under way at once; starting another drops the oldest, so a page
  // that never ends its writes holds no more than these.
  static constexpr std::size_t kMaxUnderWay = 8;

 private:
  struct UnderWay {
    std::filesystem::path path;
    platform::AtomicFileWriter writer;
  };
  std::vector<UnderWay> under_way_;  // oldest first
};

}  // namespace ostrel::shell
