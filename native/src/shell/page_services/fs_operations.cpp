/*
 * Carries out the page's file operations with POSIX calls and std::filesystem, turning each result
 * into JSON and each system failure into an error carrying errno. Paths arrive already resolved,
 * so nothing here checks scope. Whole-file reads go through read_all. read_text_part instead reads
 * a byte range with pread and trims it to whole UTF-8 characters, returning the offset where the
 * caller's next part begins.
 */
#include "shell/page_services/fs_operations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/unique_fd.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8.hpp"

namespace ostrel::shell::fs_ops {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Whole seconds become milliseconds, and the nanoseconds are truncated to milliseconds: tv_sec 2
// with tv_nsec 1999999 gives 2001.
json millis(const struct statx_timestamp& t) {
  return json(static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

ostrel::Result<std::string> read_all(const fs::path& path) {
  // UniqueFd closes the descriptor on every return, the error returns included.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return platform::os_error("failed to open file at path: " + path.string(), errno);
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // An interrupted read is retried, and only a zero-byte read ends the loop, so the whole file
    // is read whatever its size.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return platform::os_error("failed to read file at path: " + path.string(), errno);
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

}  // namespace

ostrel::Result<json> stat(const fs::path& path, bool follow_links) {
  struct statx st {};
  // With AT_SYMLINK_NOFOLLOW, lstat describes a link itself rather than its target.
  int flags = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
    return platform::os_error("failed to get metadata of path: " + path.string(), errno);
  json info;
  info["isFile"] = S_ISREG(st.stx_mode);
  info["isDirectory"] = S_ISDIR(st.stx_mode);
  info["isSymlink"] = S_ISLNK(st.stx_mode);
  info["size"] = st.stx_size;
  info["mtime"] = millis(st.stx_mtime);
  info["atime"] = millis(st.stx_atime);
  // A file system may not report a birth time; stx_mask says whether it did, and null is returned
  // when it did not.
  info["birthtime"] = (st.stx_mask & STATX_BTIME) ? millis(st.stx_btime) : json(nullptr);
  // Readonly means no write bit for anyone: mode 0444 gives true and 0644 gives false.
  info["readonly"] = (st.stx_mode & 0222) == 0;
  info["fileAttributes"] = nullptr;
  // makedev joins the separate major and minor numbers that statx reports into one device number.
  info["dev"] = makedev(st.stx_dev_major, st.stx_dev_minor);
  info["ino"] = st.stx_ino;
  info["mode"] = st.stx_mode;
  info["nlink"] = st.stx_nlink;
  info["uid"] = st.stx_uid;
  info["gid"] = st.stx_gid;
  info["rdev"] = makedev(st.stx_rdev_major, st.stx_rdev_minor);
  info["blksize"] = st.stx_blksize;
  info["blocks"] = st.stx_blocks;
  return info;
}

ostrel::Result<json> exists(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return json(true);
  // ENOENT and ENOTDIR (a component that is a file) mean the path is absent; any other failure,
  // such as EACCES, is returned as an error rather than as false.
  if (errno == ENOENT || errno == ENOTDIR) return json(false);
  return platform::os_error("failed to check existence of path: " + path.string(), errno);
}

ostrel::Result<json> mkdir(const fs::path& path, bool recursive) {
  if (recursive) {
    std::error_code ec;
    // create_directories reports no error when the directory already exists, while the
    // non-recursive branch's mkdir fails in that case.
    fs::create_directories(path, ec);
    if (ec) return platform::os_error("failed to create directory at path: " + path.string(), ec);
    return json(nullptr);
  }
  if (::mkdir(path.c_str(), 0777) != 0) return platform::os_error("failed to create directory at path: " + path.string(), errno);
  return json(nullptr);
}

ostrel::Result<json> remove(const fs::path& path, bool recursive) {
  struct stat st {};
  // lstat, not stat, so a symlink to a directory takes the unlink branch and the link is removed
  // instead of the directory it points to.
  if (::lstat(path.c_str(), &st) != 0) return platform::os_error("failed to remove path: " + path.string(), errno);
  if (S_ISDIR(st.st_mode)) {
    if (recursive) {
      std::error_code ec;
      fs::remove_all(path, ec);  // does not follow symlinks inside
      if (ec) return platform::os_error("failed to remove directory at path: " + path.string(), ec);
      return json(nullptr);
    }
    // Without `recursive`, rmdir fails on a directory that is not empty, and that failure is
    // returned.
    if (::rmdir(path.c_str()) != 0) return platform::os_error("failed to remove directory at path: " + path.string(), errno);
    return json(nullptr);
  }
  if (::unlink(path.c_str()) != 0) return platform::os_error("failed to remove file at path: " + path.string(), errno);
  return json(nullptr);
}

ostrel::Result<json> read_text_file(const fs::path& path) {
  auto content = OSTREL_TRY(read_all(path));
  // The whole file must be valid UTF-8, so one bad byte anywhere fails the read with no partial
  // text.
  if (!platform::is_valid_utf8(content)) return make_error("file is not valid UTF-8 text: " + path.string());
  return json(std::move(content));
}

namespace {

// Where a character that the end of `bytes` cuts short begins; bytes.size()
// when the last one is whole (or not UTF-8 at all, which the check then finds).
std::size_t whole_characters(std::string_view bytes) {
  // Walks back over trailing continuation bytes (10xxxxxx). For example, with text ending in E2
  // 82, start stops on 82, the decrement below lands on the lead E2, and the return drops both
  // bytes.
  std::size_t start = bytes.size();
  while (start > 0 && bytes.size() - start < 4 && (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80)
    --start;
  // Only continuation bytes were found: nothing is trimmed, and the UTF-8 check rejects the text.
  if (start == 0) return bytes.size();
  --start;  // the lead byte
  const auto lead = static_cast<unsigned char>(bytes[start]);
  // An ASCII or stray continuation byte counts as length 1, so it never causes a trim.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return start + length > bytes.size() ? start : bytes.size();
}

}  // namespace

ostrel::Result<json> read_text_part(const fs::path& path, std::uint64_t offset, std::uint64_t length) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return platform::os_error("failed to open file at path: " + path.string(), errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return platform::os_error("failed to read file at path: " + path.string(), errno);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // An offset past the end reads nothing, and the length is clamped to what remains: size 10,
  // offset 8 and length 5 give wanted 2.
  const std::uint64_t wanted = offset >= size ? 0 : std::min(length, size - offset);
  std::string bytes(wanted, '\0');
  std::size_t got = 0;
  while (got < wanted) {
    ssize_t n = ::pread(fd.get(), bytes.data() + got, wanted - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return platform::os_error("failed to read file at path: " + path.string(), errno);
    if (n == 0) break;  // the file shrank meanwhile
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  // The end is judged against the size fstat gave before the reads.
  const bool at_end = offset + got >= size;
  // At the end a cut character is a fault of the file, which the check reports.
  if (!at_end) bytes.resize(whole_characters(bytes));
  if (!platform::is_valid_utf8(bytes)) return make_error("file is not valid UTF-8 text: " + path.string());
  // A length shorter than one character, such as 2 bytes starting at a 3-byte character, trims to
  // empty and would never advance, so it is an error.
  if (bytes.empty() && !at_end) return make_error("a part must be long enough for one character: " + path.string());
  // `next` counts only the bytes kept, so trimmed bytes are read again by the next part: "ab€" (61
  // 62 E2 82 AC) read from offset 0 with length 4 keeps "ab" and gives next 2.
  const json next = at_end ? json(nullptr) : json(offset + bytes.size());
  return json{{"text", std::move(bytes)}, {"next", next}};
}

ostrel::Result<json> read_file(const fs::path& path) {
  auto content = OSTREL_TRY(read_all(path));
  json bytes = json::array();
  // Each byte becomes a JSON number from 0 to 255.
  for (unsigned char c : content) bytes.push_back(c);
  return bytes;
}

ostrel::Result<json> read_dir(const fs::path& path) {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return platform::os_error("failed to read directory at path: " + path.string(), ec);
  json entries = json::array();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return platform::os_error("failed to read directory at path: " + path.string(), ec);
    std::error_code type_ec;
    // symlink_status reports links as links rather than as their targets; type_ec is not checked,
    // so an entry whose type cannot be read gets false for all three flags.
    auto status = it->symlink_status(type_ec);
    // File names may be any bytes, but JSON needs UTF-8, hence the lossy conversion.
    entries.push_back({{"name", platform::to_utf8_lossy(it->path().filename().string())},
                       {"isDirectory", fs::is_directory(status)},
                       {"isFile", fs::is_regular_file(status)},
                       {"isSymlink", fs::is_symlink(status)}});
  }
  if (ec) return platform::os_error("failed to read directory at path: " + path.string(), ec);
  return entries;
}

}  // namespace ostrel::shell::fs_ops
