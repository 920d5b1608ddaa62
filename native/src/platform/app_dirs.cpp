/*
 * Finds where the application's files live on Linux: home from $HOME or else the password
 * database, XDG base directories from their variables or else fixed paths under home, and the
 * application's folder inside each. home_dir feeds base_dir, which feeds app_dir, each passing
 * errors upward through OSTREL_TRY. The running executable is read and re-executed through
 * /proc/self/exe.
 */
#include "platform/app_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

namespace ostrel::platform {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSelfExecutable = "/proc/self/exe";

// The value when it is an absolute path.
std::optional<fs::path> absolute(const char* value) {
  if (!value || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> home_from_password_entry() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 when it has no hint; 16384 bytes is used then.
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the buffer was too small: double it and retry; any other failure, or no entry,
  // leaves found null.
  while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  // A relative or empty home field is refused, the same rule as for $HOME.
  if (!found || !found->pw_dir || found->pw_dir[0] != '/') return std::nullopt;
  return fs::path(found->pw_dir);
}

struct BaseDirRule {
  BaseDir which;
  const char* variable;
  const char* below_home;
};

constexpr BaseDirRule kBaseDirs[] = {
    {BaseDir::Data, "XDG_DATA_HOME", ".local/share"},
    {BaseDir::Config, "XDG_CONFIG_HOME", ".config"},
    {BaseDir::Cache, "XDG_CACHE_HOME", ".cache"},
};

}  // namespace

Result<fs::path> home_dir() {
  if (auto home = absolute(std::getenv("HOME"))) return *home;
  if (auto home = home_from_password_entry()) return *home;
  return make_error("no home directory: $HOME is not an absolute path and the user has no password entry");
}

Result<fs::path> base_dir(BaseDir which) {
  for (const auto& rule : kBaseDirs) {
    if (rule.which != which) continue;
    if (auto dir = absolute(std::getenv(rule.variable))) return *dir;
    // A variable that is unset or relative falls back to the fixed path under home, e.g. ~/.cache.
    return OSTREL_TRY(home_dir()) / rule.below_home;
  }
  // Reached only for a value missing from kBaseDirs.
  return make_error("unknown base directory");
}

Result<fs::path> app_dir(BaseDir which) {
  auto base = OSTREL_TRY(base_dir(which));
  return base / kAppIdentifier;
}

Result<fs::path> runtime_dir() {
  if (auto dir = absolute(std::getenv("XDG_RUNTIME_DIR"))) return *dir;
  return make_error("the session names no runtime directory");
}

Result<fs::path> executable_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink(kSelfExecutable, ec);
  if (ec) return make_error(std::string("cannot read ") + kSelfExecutable + ": " + ec.message());
  return exe;
}

Error exec_self(char** argv) {
  ::execv(kSelfExecutable, argv);
  return make_error(std::strerror(errno));
}

}  // namespace ostrel::platform
