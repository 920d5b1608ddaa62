// The credential service's answers: null for a missing entry, an error for
// an unavailable store, never a bus started on our behalf.
#include "service_harness.hpp"
#include "shell/page_services/libsecret_credential_store.hpp"
#include "shell/page_services/memory_credential_store.hpp"
#include "shell/page_services/secrets_service.hpp"

namespace ostrel::shell::testing {
namespace {

using nlohmann::json;

class ShellSecretsTest : public ServiceHarness {};

TEST_F(ShellSecretsTest, MissingEntryIsNullAndUnavailableIsAnError) {
  // The memory store lets the test switch the store to unavailable without any keyring.
  auto store = std::make_shared<MemoryCredentialStore>();
  SecretsService secrets(store);
  // A missing entry answers JSON null, which the page can tell apart from an empty string.
  EXPECT_EQ(call_ok(secrets, "get", {{"name", "api-key"}}), nullptr);
  ASSERT_TRUE(call(secrets, "set", {{"name", "api-key"}, {"value", "sk-1"}}).ok());
  ASSERT_TRUE(call(secrets, "set", {{"name", "api-key"}, {"value", "sk-2"}}).ok());
  EXPECT_EQ(call_ok(secrets, "get", {{"name", "api-key"}}), "sk-2");
  ASSERT_TRUE(call(secrets, "delete", {{"name", "api-key"}}).ok());
  ASSERT_TRUE(call(secrets, "delete", {{"name", "api-key"}}).ok());  // absent: no failure
  EXPECT_EQ(call_ok(secrets, "get", {{"name", "api-key"}}), nullptr);

  // Once the store is unavailable, a read fails with a prefix the page can match on, unlike the
  // null of a missing entry.
  store->set_unavailable(true);
  auto locked = call(secrets, "get", {{"name", "api-key"}});
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().rfind("credential store unavailable", 0), 0u);
  EXPECT_FALSE(call(secrets, "get", {{"name", ""}}).ok());
}

TEST_F(ShellSecretsTest, AKeyTheShellKeepsCanBeSetAndAskedAfterButNeverRead) {
  auto store = std::make_shared<MemoryCredentialStore>();
  // The second argument lists names the shell keeps: the page may set, ask after and delete them,
  // but never get their value.
  SecretsService secrets(store, {kNotionKeyName});
  EXPECT_EQ(call_ok(secrets, "has", {{"name", kNotionKeyName}}), false);
  ASSERT_TRUE(call(secrets, "set", {{"name", kNotionKeyName}, {"value", "secret_notes_1"}}).ok());
  EXPECT_EQ(call_ok(secrets, "has", {{"name", kNotionKeyName}}), true);
  auto read = call(secrets, "get", {{"name", kNotionKeyName}});
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "notion-key is kept by the shell and cannot be read");
  // The refused get leaves the value in the store, read here directly.
  EXPECT_EQ(store->get(kNotionKeyName).value(), "secret_notes_1");
  // Other names answer as before.
  ASSERT_TRUE(call(secrets, "set", {{"name", "api-key"}, {"value", "sk-1"}}).ok());
  EXPECT_EQ(call_ok(secrets, "get", {{"name", "api-key"}}), "sk-1");
  ASSERT_TRUE(call(secrets, "delete", {{"name", kNotionKeyName}}).ok());
  EXPECT_EQ(call_ok(secrets, "has", {{"name", kNotionKeyName}}), false);
}

// The keyring reads names as C strings: "notion-key\0x" would be the entry
// "notion-key". Only the app's own names pass, by every operation, and a
// refused call touches no entry.
TEST_F(ShellSecretsTest, OnlyTheAppsOwnNamesAreReached) {
  using namespace std::string_literals;
  auto store = std::make_shared<MemoryCredentialStore>();
  ASSERT_TRUE(store->set(kNotionKeyName, "secret_notes_1").ok());
  ASSERT_TRUE(store->set("api-key", "sk-1").ok());
  SecretsService secrets(store, {kNotionKeyName});
  // NUL, newline, DEL and tab all count as control characters and share this one error text.
  const std::string control = "the secret's name holds a control character";
  const std::pair<std::string, std::string> cases[] = {
      {"notion-key\0"s, control},
      {"notion-key\0anything"s, control},
      {"api-key\0"s, control},
      {"api-key\n", control},
      {"\177api-key", control},
      {"idToken\t", control},
      {"LOG_SERVICE_TOKEN", "unknown secret name: LOG_SERVICE_TOKEN"},
      {"api-key ", "unknown secret name: api-key "},
      {"Notion-Key", "unknown secret name: Notion-Key"},
      {"", "the secret's name is empty"},
  };
  // Every name is tried with all four operations, and the value field is sent to each so that set
  // has something to store.
  for (const auto& [name, error] : cases) {
    for (const char* op : {"get", "has", "set", "delete"}) {
      auto r = call(secrets, op, {{"name", name}, {"value", "planted"}});
      ASSERT_FALSE(r.ok()) << op << " " << json(name).dump();
      EXPECT_EQ(r.error(), error) << op << " " << json(name).dump();
    }
    // Nothing was stored under the exact refused name, NUL and all.
    EXPECT_FALSE(store->get(name)->has_value()) << json(name).dump();
  }
  EXPECT_EQ(store->get(kNotionKeyName).value(), "secret_notes_1");
  EXPECT_EQ(call_ok(secrets, "get", {{"name", "api-key"}}), "sk-1");
  // idToken passes the name check but was never set, so has answers false.
  EXPECT_EQ(call_ok(secrets, "has", {{"name", "idToken"}}), false);
}

TEST(ShellLibsecretStore, NoSessionBusIsUnavailableWithoutLaunchingOne) {
  // The bus address is saved and put back at the end, because unsetenv changes it for the rest of
  // the test process.
  const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string saved = old ? old : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  LibsecretCredentialStore store;
  auto value = store.get("api-key");
  ASSERT_FALSE(value.ok());
  // With no address the store fails at once with this exact text rather than starting a bus of its
  // own.
  EXPECT_EQ(value.error(), "credential store unavailable: no session bus");
  EXPECT_FALSE(store.set("api-key", "x").ok());
  EXPECT_FALSE(store.remove("api-key").ok());
  if (old) setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
}

TEST(ShellLibsecretStore, DeadBusIsUnavailable) {
  const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string saved = old ? old : "";
  // A socket path that does not exist gives an address with no bus behind it.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  LibsecretCredentialStore store;
  auto value = store.get("api-key");
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error().rfind("credential store unavailable", 0), 0u) << value.error();
  // The variable is restored to its earlier value, or removed again if it had none.
  if (old) {
    setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace ostrel::shell::testing
