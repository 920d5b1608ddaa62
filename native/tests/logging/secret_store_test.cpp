#include <gtest/gtest.h>

#include <cstdlib>

#include "logging/secret_store.hpp"
#include "test_support.hpp"

namespace ostrel::logging {
namespace {

// Without a session bus the lookup must answer at once, not launch a bus
// (which would put a keyring prompt on the screen and hang start-up).
TEST(SecretStore, NoSessionBusReadsAsNoToken) {
  testing::TempDir runtime;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  auto lookup = read_log_service_token();
  EXPECT_FALSE(lookup.token.has_value());
  EXPECT_EQ(lookup.problem, "no session bus");
}

TEST(SecretStore, UnreachableBusIsAProblemNotAHang) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  auto lookup = read_log_service_token();
  EXPECT_FALSE(lookup.token.has_value());
  EXPECT_FALSE(lookup.problem.empty());
}

}  // namespace
}  // namespace ostrel::logging
