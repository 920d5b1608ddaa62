/*
 * Checks check_permission against the application's own permission table. Calls are refused when
 * the command is not in the table, when the service is unknown, or when the page is not the
 * application's own or the window is not main. Granted calls return the allow and deny lists of
 * their scope. The table is built once and shared by all tests through a function-local static.
 */
#include <gtest/gtest.h>

#include "context/permission_table.hpp"
#include "shell/bridge/permissions.hpp"

using namespace ostrel;
using nlohmann::json;

namespace {
const context::PermissionTable& table() {
  static const auto t = context::build_permission_table();
  return t;
}
// The first field says the page is the application's own; the second is the window label.
shell::CallOrigin main_page() { return {true, "main"}; }
}  // namespace

TEST(PermissionCheck, RefusesWhatTheTableDoesNotGrant) {
  struct Case {
    const char* service;
    const char* op;
    shell::CallOrigin origin;
  };
  const Case refused[] = {
      {"fs", "rename", main_page()},
      {"fs", "truncate", main_page()},
      {"shell", "kill", main_page()},
      {"nope", "x", main_page()},
      {"fs", "stat", {false, "main"}},         // a page that is not the application's own
      {"fs", "stat", {true, "automation-1"}},  // a second window
      {"webview", "create_webview_window", {false, "main"}},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(shell::check_permission(table(), c.service, c.op, c.origin).ok()) << c.service << "|" << c.op;
  }
}

TEST(PermissionCheck, FileSystemCallsGetTheGlobalScope) {
  auto scope = shell::check_permission(table(), "fs", "stat", main_page());
  ASSERT_TRUE(scope.ok());
  // There are fourteen allow entries, kept in table order, so fixed positions such as index 9 can
  // be checked.
  ASSERT_EQ(scope->allow.size(), 14u);
  EXPECT_EQ(scope->allow.front(), json({{"path", "$RESOURCE"}}));
  EXPECT_EQ(scope->allow[9], json({{"path", "$APPCACHE/**"}}));
}

TEST(PermissionCheck, CompanionProgramsComeFromTheCommandScope) {
  auto execute = shell::check_permission(table(), "shell", "execute", main_page());
  ASSERT_TRUE(execute.ok());
  std::vector<std::string> names;
  for (const auto& e : execute->allow) names.push_back(e.at("name"));
  // Each allowed entry names a companion program by its path under binaries. spawn is checked only
  // for its count of three.
  EXPECT_EQ(names, (std::vector<std::string>{"binaries/ffmpeg", "binaries/ffprobe", "binaries/sondrel"}));

  auto spawn = shell::check_permission(table(), "shell", "spawn", main_page());
  ASSERT_TRUE(spawn.ok());
  EXPECT_EQ(spawn->allow.size(), 3u);

}

// Only the notes service goes through the HTTP service; every other host the
// page names there is refused.
TEST(PermissionCheck, TheHttpScopeHoldsTheNotesServiceOnly) {
  for (const char* op : {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"}) {
    auto scope = shell::check_permission(table(), "http", op, main_page());
    ASSERT_TRUE(scope.ok()) << op;
    EXPECT_EQ(scope->allow, (std::vector<json>{{{"url", "https://api.notion.com/*"}}})) << op;
    EXPECT_TRUE(scope->deny.empty()) << op;
  }
}

TEST(PermissionCheck, DesktopCapabilityGrantsTheDeepLinkQueryAndNewWindows) {
  EXPECT_TRUE(shell::check_permission(table(), "deep-link", "get_current", main_page()).ok());
  EXPECT_TRUE(shell::check_permission(table(), "webview", "create_webview_window", main_page()).ok());
  // The table keys commands by their full plugin:service|op name, and each grant records the
  // capability it came from.
  EXPECT_EQ(table().commands.at("plugin:deep-link|get_current").front().capability, "desktop-capability");
}
