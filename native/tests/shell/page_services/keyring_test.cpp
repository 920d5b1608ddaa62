// A credential round trip through the real keyring (run under
// scripts/with-keyring.sh, which provides a bus and an unlocked keyring).
#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>

#include "logging/secret_store.hpp"
#include "shell/page_services/libsecret_credential_store.hpp"

namespace ostrel::shell {
namespace {

TEST(ShellKeyring, RoundTripReplaceAndDelete) {
  // Every test in this file needs a reachable session bus and keyring; without the variable the
  // test is skipped instead of failing.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus: run through scripts/with-keyring.sh";
  LibsecretCredentialStore store;
  // A name never stored reads back as success holding no value, not as an error.
  auto missing = store.get("notion-key");
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(store.set("notion-key", "secret_abc").ok());
  ASSERT_TRUE(store.set("idToken", "token-1").ok());
  // Setting an existing name replaces its value, and the non-ASCII replacement checks that UTF-8
  // text comes back byte for byte.
  auto replaced = store.set("notion-key", "secret_äöü");
  ASSERT_TRUE(replaced.ok()) << replaced.error();

  auto value = store.get("notion-key");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(value->value_or(""), "secret_äöü");
  EXPECT_EQ(store.get("idToken")->value_or(""), "token-1");

  ASSERT_TRUE(store.remove("notion-key").ok());
  // Removing a name that is already gone still succeeds, and removal leaves the other entry in
  // place.
  ASSERT_TRUE(store.remove("notion-key").ok());
  EXPECT_FALSE(store.get("notion-key")->has_value());
  EXPECT_EQ(store.get("idToken")->value_or(""), "token-1");
}

// A name with a NUL inside is refused, never cut short to another entry's.
TEST(ShellKeyring, ANameWithANulNamesNoEntry) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus: run through scripts/with-keyring.sh";
  LibsecretCredentialStore store;
  ASSERT_TRUE(store.set("notion-key", "secret_kept").ok());
  // The length is given so the string keeps the NUL and the trailing x; built from the literal
  // alone it would end after "notion-key" and name the stored entry.
  const std::string cut("notion-key\0x", 12);
  const std::string refused = "the secret's name holds a NUL character";
  auto read = store.get(cut);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), refused);
  auto write = store.set(cut, "planted");
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error(), refused);
  auto remove = store.remove(cut);
  ASSERT_FALSE(remove.ok());
  EXPECT_EQ(remove.error(), refused);
  // None of the three refused calls reached the stored entry under the shorter name.
  EXPECT_EQ(store.get("notion-key")->value_or(""), "secret_kept");
  ASSERT_TRUE(store.remove("notion-key").ok());
}

// The page storing an entry under the log service token's name stores a
// page entry: the logging set-up never reads it as its token.
TEST(ShellKeyring, APageEntryIsNeverTheLogServiceToken) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus: run through scripts/with-keyring.sh";
  LibsecretCredentialStore store;
  const std::string planted = "xaat-00000000-0000-4000-8000-000000000000";
  // The value only needs to be recognisable; what matters is that it sits under the logging
  // token's account name.
  ASSERT_TRUE(store.set(logging::kTokenAccount, planted).ok());
  EXPECT_EQ(store.get(logging::kTokenAccount)->value_or(""), planted);
  // The logging side must find no token and report no problem, so the page's entry under that name
  // stays apart from the log service's.
  auto lookup = logging::read_log_service_token();
  EXPECT_FALSE(lookup.token.has_value());
  EXPECT_TRUE(lookup.problem.empty()) << lookup.problem;
  ASSERT_TRUE(store.remove(logging::kTokenAccount).ok());
}

// Runs last: a keyring locked here cannot be unlocked without a prompt.
TEST(ShellKeyring, LockedKeyringIsUnavailableNotMissing) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus: run through scripts/with-keyring.sh";
  LibsecretCredentialStore store;
  ASSERT_TRUE(store.set("api-key", "sk-locked").ok());

  GError* error = nullptr;
  // The default collection is locked straight through libsecret, outside the store, so the store
  // meets a keyring it did not lock itself.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr);
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr);
  // secret_service_lock_sync takes a list of objects; g_list_free frees only the list node, so the
  // collection is released by its own unref.
  GList* objects = g_list_append(nullptr, collection);
  secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
  ASSERT_EQ(error, nullptr) << error->message;

  auto read = store.get("api-key");
  auto write = store.set("api-key", "x");
  auto remove = store.remove("api-key");
  // A call that succeeded gives an empty text, which fails the starts-with check, so each of the
  // three calls must fail with the unavailable prefix; rfind at position 0 returning 0 means the
  // text starts with it.
  for (const std::string& error_text : {read.ok() ? "" : read.error(), write.ok() ? "" : write.error(),
                                         remove.ok() ? "" : remove.error()}) {
    EXPECT_EQ(error_text.rfind("credential store unavailable", 0), 0u) << error_text;
  }
}

}  // namespace
}  // namespace ostrel::shell
