// The application's folders: one rule for every XDG variable and for home.
#include "platform/app_dirs.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "env_guard.hpp"

namespace ostrel::platform {
namespace {

using testing::EnvGuard;

// Home directory from the password database entry of the effective user; empty when there is no
// entry or the entry has no directory.
std::string password_home() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(AppDirs, AbsoluteVariablesCountAndRelativeOnesAreIgnored) {
  struct Case {
    BaseDir which;
    const char* variable;
    const char* value;     // null: unset
    const char* expected;  // below HOME=/home/ada
  } cases[] = {
      {BaseDir::Data, "XDG_DATA_HOME", "/xdg/data", "/xdg/data"},
      {BaseDir::Data, "XDG_DATA_HOME", "relative/data", "/home/ada/.local/share"},
      {BaseDir::Data, "XDG_DATA_HOME", "", "/home/ada/.local/share"},
      {BaseDir::Data, "XDG_DATA_HOME", nullptr, "/home/ada/.local/share"},
      {BaseDir::Config, "XDG_CONFIG_HOME", "/xdg/config", "/xdg/config"},
      {BaseDir::Config, "XDG_CONFIG_HOME", "./config", "/home/ada/.config"},
      {BaseDir::Cache, "XDG_CACHE_HOME", "/xdg/cache", "/xdg/cache"},
      {BaseDir::Cache, "XDG_CACHE_HOME", "cache", "/home/ada/.cache"},
  };
  // A fresh EnvGuard per case, so each case's HOME and XDG value are restored before the next case
  // sets its own.
  for (const auto& c : cases) {
    EnvGuard env;
    env.set("HOME", "/home/ada");
    // A null value unsets the variable. This covers the unset case next to empty and relative
    // values, and all three fall back to the HOME-based default.
    env.set(c.variable, c.value ? std::optional<std::string>(c.value) : std::nullopt);
    auto base = base_dir(c.which);
    ASSERT_TRUE(base.ok()) << c.variable << "=" << (c.value ? c.value : "(unset)");
    EXPECT_EQ(*base, c.expected) << c.variable << "=" << (c.value ? c.value : "(unset)");
    // app_dir appends the same fixed folder name to whichever base was chosen.
    EXPECT_EQ(*app_dir(c.which), std::filesystem::path(c.expected) / "com.palewick.ostrel");
  }
}

TEST(AppDirs, HomeIsAnAbsoluteHomeVariableElseThePasswordEntry) {
  EnvGuard env;
  env.set("HOME", "/home/ada");
  EXPECT_EQ(*home_dir(), "/home/ada");
  const std::string from_passwd = password_home();
  // The fallback can only be checked against an absolute password-entry home, so the rest of the
  // test is skipped otherwise.
  if (from_passwd.empty() || from_passwd[0] != '/') GTEST_SKIP() << "this user has no usable password entry";
  for (const char* unusable : {"", "relative/home"}) {
    env.set("HOME", std::string(unusable));
    ASSERT_TRUE(home_dir().ok());
    EXPECT_EQ(*home_dir(), from_passwd) << "HOME=" << unusable;
  }
  env.set("HOME", std::nullopt);
  env.set("XDG_CACHE_HOME", std::nullopt);
  // With HOME unset and no XDG_CACHE_HOME, the cache base is built from the password-entry home
  // plus .cache.
  EXPECT_EQ(*base_dir(BaseDir::Cache), std::filesystem::path(from_passwd) / ".cache");
}

TEST(AppDirs, RuntimeDirectoryOnlyWhenTheSessionNamesAnAbsoluteOne) {
  EnvGuard env;
  env.set("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(*runtime_dir(), "/run/user/1000");
  // Unlike the base directories there is no fallback here: empty, relative and unset values all
  // give an error.
  for (const char* unusable : {"", "run/user/1000"}) {
    env.set("XDG_RUNTIME_DIR", std::string(unusable));
    EXPECT_FALSE(runtime_dir().ok()) << unusable;
  }
  env.set("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_FALSE(runtime_dir().ok());
}

TEST(AppDirs, ExecutablePathIsTheRunningProgram) {
  auto exe = executable_path();
  ASSERT_TRUE(exe.ok()) << exe.error();
  EXPECT_TRUE(exe->is_absolute());
  // Ties the test to the name of the test executable that runs it.
  EXPECT_EQ(exe->filename(), "platform_tests");
}

}  // namespace
}  // namespace ostrel::platform
