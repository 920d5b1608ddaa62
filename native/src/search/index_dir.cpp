/*
 * Finds or creates the index directory and makes sure it is a directory of the current user that
 * no one else can reach. make_missing walks up from the target to the first component that exists,
 * then creates the missing ones from the top down with mode 0700. ensure_private_dir opens the
 * result without following a final symbolic link and checks the owner and mode through that
 * descriptor, narrowing the mode when needed. Each refusal is logged and returned as an error.
 */
#include "search/index_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/unique_fd.hpp"
#include "logging/targets.hpp"
#include "logging/tracing.hpp"
#include "platform/app_dirs.hpp"

namespace ostrel::search {
namespace fs = std::filesystem;

namespace {

Error refuse(const fs::path& dir, const std::string& why) {
  logging::warn(logging::targets::kIndexDirectory, "index directory refused",
                {{"path", dir.string()}, {"reason", why}});
  return make_error("index directory " + dir.string() + ": " + why);
}

// Makes each missing component of `dir` with mode 0700.
Result<void> make_missing(const fs::path& dir) {
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    // lstat, not stat: a symbolic link counts as existing and stops the walk, so nothing is
    // created through it.
    if (::lstat(p.c_str(), &st) == 0) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is tolerated because another process may create the same component between the check
    // and mkdir.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return make_error("cannot create " + it->string() + ": " + std::strerror(errno));
    }
  }
  return {};
}

}  // namespace

Result<fs::path> default_index_dir() {
  fs::path dir = OSTREL_TRY(platform::app_dir(platform::BaseDir::Cache)) / kIndexFolder;
  OSTREL_TRY(ensure_private_dir(dir));
  return dir;
}

Result<void> ensure_private_dir(const fs::path& dir) {
  OSTREL_TRY(make_missing(dir));
  // O_NOFOLLOW makes the open fail on a final symbolic link, and the later checks go through this
  // descriptor, so they apply to the directory actually opened.
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return refuse(dir, "is a symbolic link");
    return refuse(dir, std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return refuse(dir, std::strerror(errno));
  if (st.st_uid != ::geteuid()) return refuse(dir, "is owned by another user");
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
    return refuse(dir, std::string("cannot make it private: ") + std::strerror(errno));
  }
  return {};
}

}  // namespace ostrel::search
