// The application directories and the variables that name them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/contract/app_paths.hpp"

namespace ostrel::shell {
namespace {

// Sets or clears one environment variable for the life of a test and, on destruction, puts back
// the earlier value, or unsets the variable if it had none.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before setenv runs, because the pointer getenv returns
    // may not stay valid after the environment changes.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value means the variable is removed for the test rather than set to an empty string.
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvGuard() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the string literals the tests
  // pass do.
  const char* name_;
  std::optional<std::string> old_;
};

// Each XDG rule is checked once. DATA_HOME is unset, so data falls back to HOME/.local/share. The
// absolute CONFIG_HOME is used as it is. The relative CACHE_HOME is ignored, falling back to
// HOME/.cache. Logs sit under data, and the resource directory comes from OSTREL_RESOURCE_DIR.
TEST(ShellAppPaths, XdgDirectoriesWithHomeDefaults) {
  EnvGuard home("HOME", "/home/tester");
  EnvGuard data("XDG_DATA_HOME", nullptr);
  EnvGuard config("XDG_CONFIG_HOME", "/xdg/config");
  EnvGuard cache("XDG_CACHE_HOME", "relative/ignored");
  EnvGuard resource("OSTREL_RESOURCE_DIR", "/opt/ostrel/resources");
  AppPaths p = resolve_app_paths();
  EXPECT_EQ(p.data, "/home/tester/.local/share/com.palewick.ostrel");
  EXPECT_EQ(p.local_data, p.data);
  EXPECT_EQ(p.config, "/xdg/config/com.palewick.ostrel");
  EXPECT_EQ(p.cache, "/home/tester/.cache/com.palewick.ostrel");
  EXPECT_EQ(p.log, "/home/tester/.local/share/com.palewick.ostrel/logs");
  EXPECT_EQ(p.resource, "/opt/ostrel/resources");
}

TEST(ShellAppPaths, ResourceDirectoryDefaultsToTheExecutablesFolder) {
  EnvGuard resource("OSTREL_RESOURCE_DIR", nullptr);
  AppPaths p = resolve_app_paths();
  // On Linux, /proc/self/exe links to the running test binary, so the expected value is that
  // binary's folder.
  EXPECT_EQ(p.resource, std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

TEST(ShellAppPaths, ExpandsOnlyWholeVariableNames) {
  AppPaths p;
  p.cache = "/c";
  p.data = "/d";
  // Only a whole known name expands. "$APPDATAX" is not read as "$APPDATA" plus "X", and "$HOME"
  // is not a known name, so both give nullopt. A path without "$" passes through unchanged.
  EXPECT_EQ(expand_path_variable("$APPCACHE/**", p), "/c/**");
  EXPECT_EQ(expand_path_variable("$APPDATA", p), "/d");
  EXPECT_EQ(expand_path_variable("$APPDATAX/y", p), std::nullopt);
  EXPECT_EQ(expand_path_variable("$HOME/x", p), std::nullopt);
  EXPECT_EQ(expand_path_variable("/plain", p), "/plain");
}

}  // namespace
}  // namespace ostrel::shell
