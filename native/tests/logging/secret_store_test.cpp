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

// Against a real keyring; the ctest entry "logging_keyring" runs these under
// dbus-run-session with an unlocked gnome-keyring-daemon.
#include <libsecret/secret.h>

#include <map>
#include <string>

namespace ostrel::logging {
namespace {

const SecretSchema* schema_named(const char* name) {
  static std::map<std::string, SecretSchema> schemas;
  auto [it, added] = schemas.try_emplace(name);
  if (added) {
    it->second = {it->first.c_str(),
                  SECRET_SCHEMA_NONE,
                  {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                   {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                   {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                  0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  }
  return &it->second;
}

class RealKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("OSTREL_TEST_KEYRING")) GTEST_SKIP() << "runs under the logging_keyring test only";
  }
};

// One sequence, since locking cannot be undone here without a prompt.
TEST_F(RealKeyring, NoEntryThenStoredThenLocked) {
  auto lookup = read_log_service_token();
  EXPECT_FALSE(lookup.token.has_value());
  EXPECT_TRUE(lookup.problem.empty()) << lookup.problem;

  // An entry of the same name in any other schema (the page's, say) is not the token.
  GError* error = nullptr;
  for (const char* other : {"com.palewick.ostrel.Credential", "org.example.other-writer"}) {
    ASSERT_TRUE(secret_password_store_sync(schema_named(other), SECRET_COLLECTION_DEFAULT, "not the token",
                                           testing::kGoodToken, nullptr, &error, "service", kSecretService, "account",
                                           kTokenAccount, nullptr))
        << (error ? error->message : "");
  }
  lookup = read_log_service_token();
  EXPECT_FALSE(lookup.token.has_value()) << *lookup.token;
  EXPECT_TRUE(lookup.problem.empty()) << lookup.problem;

  ASSERT_TRUE(secret_password_store_sync(schema_named(kTokenSchema), SECRET_COLLECTION_DEFAULT,
                                         "Ostrel log service token", testing::kGoodToken, nullptr, &error, "service",
                                         kSecretService, "account", kTokenAccount, nullptr))
      << (error ? error->message : "");
  lookup = read_log_service_token();
  EXPECT_EQ(lookup.token, testing::kGoodToken);
  EXPECT_TRUE(lookup.problem.empty()) << lookup.problem;

  // Locked: no prompt, no token, a reason.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr);
  GList* collections = secret_service_get_collections(service);
  ASSERT_TRUE(secret_service_lock_sync(service, collections, nullptr, nullptr, &error)) << (error ? error->message : "");
  g_list_free_full(collections, g_object_unref);
  g_object_unref(service);
  lookup = read_log_service_token();
  EXPECT_FALSE(lookup.token.has_value());
  EXPECT_FALSE(lookup.problem.empty());
}

}  // namespace
}  // namespace ostrel::logging
