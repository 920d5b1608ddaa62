#include "shell/page_services/parted_writes.hpp"

#include <algorithm>
#include <utility>

namespace ostrel::shell {

ostrel::Result<void> PartedWrites::write(const std::filesystem::path& path, std::string_view data, bool append,
                                         bool more) {
  auto found = std::find_if(under_way_.begin(), under_way_.end(), [&](const UnderWay& w) { return w.path == path; });
  if (!append) {
    if (found != under_way_.end()) under_way_.erase(found);
    if (!more) return platform::write_file_atomically(path, data);
    auto writer = OSTREL_TRY(platform::AtomicFileWriter::begin(path));
    OSTREL_TRY(writer.append(data));
    if (under_way_.size() >= kMaxUnderWay) under_way_.erase(under_way_.begin());
    under_way_.push_back({path, std::move(writer)});
    return {};
  }
  if (found == under_way_.end()) return make_error("no write in parts of " + path.string() + " is under way");
  // A failed part ends the write: the file keeps its old content.
  auto appended = found->writer.append(data);
  if (!appended || more) {
    if (!appended) under_way_.erase(found);
    return appended;
  }
  platform::AtomicFileWriter writer = std::move(found->writer);
  under_way_.erase(found);
  return writer.commit();
}

}  // namespace ostrel::shell
