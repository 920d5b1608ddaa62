#include "audio/file_bytes.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.hpp"
#include "platform/real_path.hpp"

namespace ostrel::audio {

Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path) try {
  if (platform::holds_nul(path)) return make_error(platform::kPathHoldsNul);
  // Opened without waiting, so a FIFO cannot hold the thread; only a regular
  // file is read (a device could go on for ever).
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return make_error(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return make_error(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return make_error(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  std::vector<std::uint8_t> bytes;
  std::size_t used = 0;
  bytes.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 1 << 16);
  for (;;) {
    if (used == bytes.size()) {
      // Full as sized: grow only if the file really goes on.
      std::uint8_t probe[4096];
      const ssize_t more = ::read(fd.get(), probe, sizeof probe);
      if (more < 0 && errno == EINTR) continue;
      if (more < 0) return make_error(std::strerror(errno));
      if (more == 0) break;
      bytes.resize(bytes.size() * 2);
      std::copy(probe, probe + more, bytes.begin() + static_cast<std::ptrdiff_t>(used));
      used += static_cast<std::size_t>(more);
      continue;
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(std::strerror(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return bytes;
} catch (const std::bad_alloc&) {
  return make_error(std::strerror(ENOMEM));
}

}  // namespace ostrel::audio
