// The page's path texts and the locale it is told.
#include "service_harness.hpp"
#include "shell/page_services/os_service.hpp"
#include "shell/page_services/path_service.hpp"

namespace ostrel::shell::testing {
namespace {

using nlohmann::json;

class ShellPathServiceTest : public ServiceHarness {
 protected:
  // The service works from the harness's paths, so the expected answers are built from the same
  // paths.
  PathService service{paths};
};

TEST_F(ShellPathServiceTest, ResolvesDirectoriesAndJoins) {
  EXPECT_EQ(call_ok(service, "resolve_directory", {{"directory", "AppCache"}}), paths.cache.string());
  // The trailing slash of "recordings/" is dropped from the answer.
  EXPECT_EQ(call_ok(service, "resolve_directory", {{"directory", "AppCache"}, {"path", "recordings/"}}),
            (paths.cache / "recordings").string());
  EXPECT_EQ(call_ok(service, "resolve_directory", {{"directory", "AppConfig"}}), paths.config.string());
  EXPECT_EQ(call_ok(service, "resolve_directory", {{"directory", "Resource"}}), paths.resource.string());
  // Only the named app directories resolve; "Home" is refused.
  EXPECT_FALSE(call(service, "resolve_directory", {{"directory", "Home"}}).ok());
  // ".." is resolved in the text: /a/b joined with c and then ../d.mp3 gives /a/b/d.mp3.
  EXPECT_EQ(call_ok(service, "join", {{"paths", {"/a/b", "c", "../d.mp3"}}}), "/a/b/d.mp3");
  EXPECT_EQ(call_ok(service, "basename", {{"path", "/a/team.sync.mp3"}}), "team.sync.mp3");
  EXPECT_EQ(call_ok(service, "dirname", {{"path", "/a/b.mp3"}}), "/a");
  // The extension comes back without its dot.
  EXPECT_EQ(call_ok(service, "extname", {{"path", "/a/b.mp3"}}), "mp3");
  EXPECT_EQ(call_ok(service, "is_absolute", {{"path", "a/b"}}), false);
}

TEST(ShellOsLocale, PosixLocaleToTag) {
  // Language and region are joined by a hyphen and the encoding or @modifier is dropped; the C
  // locale and an empty text give no tag.
  EXPECT_EQ(locale_tag("en_US.UTF-8"), "en-US");
  EXPECT_EQ(locale_tag("de_DE@euro"), "de-DE");
  EXPECT_EQ(locale_tag("C.UTF-8"), std::nullopt);
  EXPECT_EQ(locale_tag(""), std::nullopt);
}

}  // namespace
}  // namespace ostrel::shell::testing
