/*
 * Keeps the writes under way in a vector, oldest first, each with its own atomic writer. It also
 * keeps a bounded queue of dropped ids with the reason each was dropped. begin writes the first
 * part before it takes the file over. add finds the write by id, appends, and commits on the last
 * part. write_whole replaces the file directly and then drops any pending writes of it.
 */
#include "shell/page_services/parted_writes.hpp"

#include <algorithm>
#include <utility>

namespace ostrel::shell {

std::vector<PartedWrites::UnderWay>::iterator PartedWrites::drop(std::vector<UnderWay>::iterator it,
                                                                 std::string reason) {
  // Reasons are capped at kMaxDropped, and the oldest is forgotten first. After that, its id only
  // gets the plain "no save ... under way" error.
  if (dropped_.size() >= kMaxDropped) dropped_.pop_front();
  dropped_.push_back({it->id, std::move(reason)});
  return under_way_.erase(it);  // the writer removes its temp file
}

void PartedWrites::drop_writes_of(const std::filesystem::path& path) {
  for (auto it = under_way_.begin(); it != under_way_.end();) {
    // erase already returns the next element, so the iterator moves on by itself only when nothing
    // was dropped.
    it = it->path == path ? drop(it, "a later save of this file replaced this one: " + path.string()) : it + 1;
  }
}

ostrel::Result<std::uint64_t> PartedWrites::begin(const std::filesystem::path& path, std::string_view data) {
  auto writer = OSTREL_TRY(platform::AtomicFileWriter::begin(path));
  OSTREL_TRY(writer.append(data));
  // Only a write that started takes the file over.
  drop_writes_of(path);
  // This check comes after the same-path drop, so replacing a save of the same file frees its slot
  // before the oldest save could be pushed out.
  if (under_way_.size() >= kMaxUnderWay) {
    drop(under_way_.begin(),
         "too many saves were under way at once; this one was dropped: " + under_way_.front().path.string());
  }
  const std::uint64_t id = next_id_++;
  under_way_.push_back({id, path, std::move(writer)});
  return id;
}

ostrel::Result<void> PartedWrites::add(std::uint64_t id, const std::filesystem::path& path, std::string_view data,
                                       bool more) {
  auto found = std::find_if(under_way_.begin(), under_way_.end(), [&](const UnderWay& w) { return w.id == id; });
  if (found == under_way_.end()) {
    auto gone = std::find_if(dropped_.begin(), dropped_.end(), [&](const Dropped& d) { return d.id == id; });
    if (gone != dropped_.end()) return make_error(gone->reason);
    return make_error("no save in parts numbered " + std::to_string(id) + " is under way: " + path.string());
  }
  if (found->path != path) {
    return make_error("save " + std::to_string(id) + " is not a save of this file: " + path.string());
  }
  // A failed part ends the write: the file keeps its old content.
  auto appended = found->writer.append(data);
  if (!appended || more) {
    if (!appended) under_way_.erase(found);
    return appended;
  }
  // The writer is moved out before erase, because erasing the element would destroy it and remove
  // its temp file before commit.
  platform::AtomicFileWriter writer = std::move(found->writer);
  under_way_.erase(found);
  return writer.commit();
}

ostrel::Result<void> PartedWrites::write_whole(const std::filesystem::path& path, std::string_view data) {
  OSTREL_TRY(platform::write_file_atomically(path, data));
  drop_writes_of(path);
  return {};
}

}  // namespace ostrel::shell
