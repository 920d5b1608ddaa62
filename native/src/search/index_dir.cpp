#include "search/index_dir.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "logging/targets.hpp"
#include "logging/tracing.hpp"

#include "core/unique_fd.hpp"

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
    if (::lstat(p.c_str(), &st) == 0) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return make_error("cannot create " + it->string() + ": " + std::strerror(errno));
    }
  }
  return {};
}

}  // namespace

Result<fs::path> cache_home() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    return fs::path(xdg);
  }
  const char* home = std::getenv("HOME");
  std::string from_passwd;
  if (!home || !*home) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
      from_passwd = found->pw_dir;
      home = from_passwd.c_str();
    }
  }
  if (!home || !*home) return make_error("no home directory for the cache");
  return fs::path(home) / ".cache";
}

Result<fs::path> index_dir_in(const fs::path& cache) {
  fs::path dir = cache / std::string(kBundleId) / std::string(kIndexFolder);
  auto ok = ensure_private_dir(dir);
  if (!ok) return make_error(ok.error());
  return dir;
}

Result<fs::path> default_index_dir() {
  auto cache = cache_home();
  if (!cache) return make_error(cache.error());
  return index_dir_in(*cache);
}

Result<void> ensure_private_dir(const fs::path& dir) {
  if (auto made = make_missing(dir); !made) return made;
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
