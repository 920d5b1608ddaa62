/*
 * Replaces a file so that readers see either the old content or all of the new: data goes into a
 * hidden temp file in the same directory, which is synced and renamed over the target. begin
 * creates the temp file and sets its mode, append writes into it, and commit syncs, closes,
 * renames and then syncs the directory; a writer that is destroyed or assigned over before commit
 * deletes its temp file. remove_stale_temp_files deletes such temp files left behind, as long as
 * they are older than a cutoff.
 */
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/os_error.hpp"

#include "base/unique_fd.hpp"

namespace ostrel::platform {
namespace {

// True for the name of a temp file AtomicFileWriter makes for the file
// `target` (any target when empty): "." + target + ".tmp-" + six letters or digits.
bool is_atomic_temp_name(std::string_view name, std::string_view target) {
  constexpr std::string_view kMark = ".tmp-";
  constexpr std::size_t kRandom = 6;  // mkostemp's XXXXXX
  // Shortest match is dot, one name character, ".tmp-" and six random characters: 13 characters,
  // e.g. ".a.tmp-Ab12cd".
  if (name.size() < 1 + 1 + kMark.size() + kRandom || name[0] != '.') return false;
  const std::string_view random = name.substr(name.size() - kRandom);
  for (char c : random) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  const std::string_view rest = name.substr(0, name.size() - kRandom);
  if (rest.substr(rest.size() - kMark.size()) != kMark) return false;
  // Strips the leading dot and the mark: ".a.tmp-Ab12cd" gives "a".
  const std::string_view named = rest.substr(1, rest.size() - 1 - kMark.size());
  return !named.empty() && (target.empty() || named == target);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::filesystem::path path, std::string temp, UniqueFd fd)
    : path_(std::move(path)), temp_(std::move(temp)), fd_(std::move(fd)) {}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::exchange(other.temp_, {})), fd_(std::move(other.fd_)) {}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
  if (this != &other) {
    // This writer's own uncommitted temp file is removed before it takes the other's.
    discard();
    path_ = std::move(other.path_);
    temp_ = std::exchange(other.temp_, {});
    fd_ = std::move(other.fd_);
  }
  return *this;
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

void AtomicFileWriter::discard() {
  fd_ = UniqueFd();
  // An empty temp name means the write was committed or moved away, so there is nothing to unlink.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

ostrel::Result<AtomicFileWriter> AtomicFileWriter::begin(const std::filesystem::path& path, mode_t mode) {
  std::filesystem::path dir = path.parent_path();
  // Same directory as the target, since rename replaces atomically only within one filesystem.
  std::string temp = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  // mkostemp rewrites the XXXXXX in place inside temp's buffer, so temp then holds the real name.
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return os_error("cannot create a temporary file in " + dir.string(), errno);
  // Built before any later failure, so an early return destroys it and unlinks the temp file.
  AtomicFileWriter writer(path, temp, std::move(fd));

  struct stat existing {};
  // An existing file keeps its read and write bits (0755 becomes 0644); a new file gets `mode`.
  mode_t final_mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 0666) : mode;
  if (::fchmod(writer.fd_.get(), final_mode) != 0) return os_error("cannot set the mode of " + temp, errno);
  return writer;
}

ostrel::Result<void> AtomicFileWriter::append(std::string_view data) {
  if (temp_.empty()) return make_error("the write of " + path_.string() + " has already ended");
  while (!data.empty()) {
    ssize_t n = ::write(fd_.get(), data.data(), data.size());
    if (n < 0) {
      // Interrupted writes are retried, and partial writes loop until all data is written.
      if (errno == EINTR) continue;
      return os_error("cannot write " + path_.string(), errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

ostrel::Result<void> AtomicFileWriter::commit() {
  if (temp_.empty()) return make_error("the write of " + path_.string() + " has already ended");
  // Synced before the rename so the name never points at data not yet on disk.
  if (::fsync(fd_.get()) != 0) return os_error("cannot sync " + path_.string(), errno);
  // Released so the UniqueFd does not close the descriptor a second time.
  if (::close(fd_.release()) != 0) return os_error("cannot close " + path_.string(), errno);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return os_error("cannot replace " + path_.string(), errno);
  temp_.clear();

  std::filesystem::path dir = path_.parent_path();
  UniqueFd dir_fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Syncing the directory makes the rename itself durable; a failure here is ignored, as the file
  // is already in place.
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
  return {};
}

ostrel::Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  // If append fails, the writer's destructor removes the temp file.
  auto writer = OSTREL_TRY(AtomicFileWriter::begin(path, mode));
  OSTREL_TRY(writer.append(content));
  return writer.commit();
}

std::size_t remove_stale_temp_files(const std::filesystem::path& dir, std::filesystem::file_time_type changed_before,
                                    bool recursive, std::string_view target) {
  namespace fs = std::filesystem;
  std::size_t removed = 0;
  std::error_code ec;
  auto visit = [&](const fs::directory_entry& entry) {
    std::error_code e;
    // is_regular_file follows links, so a symlink to a regular file passes the first test and is
    // refused by the second.
    if (!entry.is_regular_file(e) || entry.is_symlink(e)) return;
    if (!is_atomic_temp_name(entry.path().filename().string(), target)) return;
    const auto changed = entry.last_write_time(e);
    // Files changed at or after the cutoff may still be open for writing, so they are kept.
    if (e || changed >= changed_before) return;  // maybe a write in progress
    if (fs::remove(entry.path(), e)) ++removed;
  };
  if (recursive) {
    // Unreadable directories are skipped; any other iteration error stops the walk, returning the
    // count so far.
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      visit(*it);
    }
  } else {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) visit(*it);
  }
  return removed;
}

}  // namespace ostrel::platform
