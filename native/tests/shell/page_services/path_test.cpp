// The application directories and the page's path texts.
#include <cstdlib>

#include "service_harness.hpp"
#include "shell/paths.hpp"
#include "shell/page_services/os_service.hpp"
#include "shell/page_services/path_service.hpp"

namespace ostrel::shell::testing {
namespace {

using nlohmann::json;

class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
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
  const char* name_;
  std::optional<std::string> old_;
};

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
  EXPECT_EQ(p.resource, std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

TEST(ShellAppPaths, ExpandsOnlyWholeVariableNames) {
  AppPaths p;
  p.cache = "/c";
  p.data = "/d";
  EXPECT_EQ(expand_path_variable("$APPCACHE/**", p), "/c/**");
  EXPECT_EQ(expand_path_variable("$APPDATA", p), "/d");
  EXPECT_EQ(expand_path_variable("$APPDATAX/y", p), std::nullopt);
  EXPECT_EQ(expand_path_variable("$HOME/x", p), std::nullopt);
  EXPECT_EQ(expand_path_variable("/plain", p), "/plain");
}

class ShellPathServiceTest : public ServiceHarness {
 protected:
  PathService service{paths};
};

TEST_F(ShellPathServiceTest, ResolvesDirectoriesAndJoins) {
  EXPECT_EQ(call_ok(service, "resolve_directory", {{"directory", "AppCache"}}), paths.cache.string());
  EXPECT_EQ(call_ok(service, "resolve_directory", {{"directory", "AppCache"}, {"path", "recordings/"}}),
            (paths.cache / "recordings").string());
  EXPECT_EQ(call_ok(service, "resolve_directory", {{"directory", "AppConfig"}}), paths.config.string());
  EXPECT_EQ(call_ok(service, "resolve_directory", {{"directory", "Resource"}}), paths.resource.string());
  EXPECT_FALSE(call(service, "resolve_directory", {{"directory", "Home"}}).ok());
  EXPECT_EQ(call_ok(service, "join", {{"paths", {"/a/b", "c", "../d.mp3"}}}), "/a/b/d.mp3");
  EXPECT_EQ(call_ok(service, "basename", {{"path", "/a/team.sync.mp3"}}), "team.sync.mp3");
  EXPECT_EQ(call_ok(service, "dirname", {{"path", "/a/b.mp3"}}), "/a");
  EXPECT_EQ(call_ok(service, "extname", {{"path", "/a/b.mp3"}}), "mp3");
  EXPECT_EQ(call_ok(service, "is_absolute", {{"path", "a/b"}}), false);
}

TEST(ShellOsLocale, PosixLocaleToTag) {
  EXPECT_EQ(locale_tag("en_US.UTF-8"), "en-US");
  EXPECT_EQ(locale_tag("de_DE@euro"), "de-DE");
  EXPECT_EQ(locale_tag("C.UTF-8"), std::nullopt);
  EXPECT_EQ(locale_tag(""), std::nullopt);
}

}  // namespace
}  // namespace ostrel::shell::testing
