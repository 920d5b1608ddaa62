#include "search/commit_marks.hpp"

#include <fcntl.h>

#include "base/number_text.hpp"
#include "base/unique_fd.hpp"
#include "search/varint.hpp"

namespace ostrel::search {

std::uint64_t read_mark(const Xapian::Database& db, std::string_view key) {
  return parse_unsigned<std::uint64_t>(db.get_metadata(std::string(key))).value_or(0);
}

std::string encode_docids(const std::vector<Xapian::docid>& ids) {
  std::string out;
  for (Xapian::docid id : ids) put_varint(out, id);
  return out;
}

std::vector<Xapian::docid> decode_docids(std::string_view bytes) {
  std::vector<Xapian::docid> ids;
  std::size_t at = 0;
  std::uint64_t v = 0;
  while (at < bytes.size() && get_varint(bytes, at, v) && v > 0 && v <= UINT32_MAX) {
    ids.push_back(static_cast<Xapian::docid>(v));
  }
  return ids;
}

bool writer_holds(const std::filesystem::path& path) {
  // Xapian's writer lock is a write lock on this file, taken by the writer
  // (or a helper process of it) and gone with it.
  UniqueFd fd(::open((path / "flintlock").c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  if (::fcntl(fd.get(), F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

}  // namespace ostrel::search
