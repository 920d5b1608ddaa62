// A credential round trip through the real keyring (run under
// scripts/with-keyring.sh, which provides a bus and an unlocked keyring).
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/services/libsecret_credential_store.hpp"

namespace ostrel::shell {
namespace {

TEST(Keyring, RoundTripReplaceAndDelete) {
  // Without a session bus there is no keyring to reach, so the test is skipped rather than failed.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus: run through scripts/with-keyring.sh";
  LibsecretCredentialStore store;
  auto missing = store.get("notion-key");
  ASSERT_TRUE(missing.ok()) << missing.error();
  // A missing key is a successful answer holding an empty optional, not an error.
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(store.set("notion-key", "secret_abc").ok());
  ASSERT_TRUE(store.set("idToken", "token-1").ok());
  // Setting an existing key replaces its value, and non-ASCII text must round trip.
  auto replaced = store.set("notion-key", "secret_äöü");
  ASSERT_TRUE(replaced.ok()) << replaced.error();

  auto value = store.get("notion-key");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(value->value_or(""), "secret_äöü");
  EXPECT_EQ(store.get("idToken")->value_or(""), "token-1");

  ASSERT_TRUE(store.remove("notion-key").ok());
  // Removing an absent key also succeeds, so a repeat remove is harmless.
  ASSERT_TRUE(store.remove("notion-key").ok());
  EXPECT_FALSE(store.get("notion-key")->has_value());
  // Removing one key leaves the other key's value untouched.
  EXPECT_EQ(store.get("idToken")->value_or(""), "token-1");
}

}  // namespace
}  // namespace ostrel::shell
