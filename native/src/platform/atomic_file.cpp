#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/os_error.hpp"

#include "base/unique_fd.hpp"

namespace ostrel::platform {
namespace {

// Removes the temp file unless the rename consumed it.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
  ~TempFileGuard() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void disarm() { path_.clear(); }

 private:
  std::string path_;
};

}  // namespace

ostrel::Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  std::filesystem::path dir = path.parent_path();
  std::string temp = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return os_error("cannot create a temporary file in " + dir.string(), errno);
  TempFileGuard guard(temp);

  struct stat existing {};
  mode_t final_mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 0666) : mode;
  if (::fchmod(fd.get(), final_mode) != 0) return os_error("cannot set the mode of " + temp, errno);

  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error("cannot write " + path.string(), errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return os_error("cannot sync " + path.string(), errno);
  if (::close(fd.release()) != 0) return os_error("cannot close " + path.string(), errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return os_error("cannot replace " + path.string(), errno);
  guard.disarm();

  UniqueFd dir_fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
  return {};
}

}  // namespace ostrel::platform
