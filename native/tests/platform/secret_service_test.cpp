// The Secret Service client: which bus it uses, and how entries are found.
#include "platform/secret_service.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "base/unique_fd.hpp"
#include "env_guard.hpp"

namespace ostrel::platform {
namespace {

using testing::EnvGuard;

constexpr const char* kSchema = "com.palewick.ostrel.Test";

// A listening socket where a session's user bus would be.
class FakeUserBus {
 public:
  FakeUserBus() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-runtime-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, (dir_ / "bus").c_str(), sizeof(addr.sun_path) - 1);
    ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::listen(fd_.get(), 1);
  }
  ~FakeUserBus() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  UniqueFd fd_{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
};

// Without DBUS_SESSION_BUS_ADDRESS nothing is called, even when a socket lies
// where a user bus would be: the client never guesses an address.
TEST(SecretServiceBus, OnlyTheNamedSessionBusIsUsed) {
  FakeUserBus bus;
  ASSERT_TRUE(std::filesystem::is_socket(bus.dir() / "bus"));
  EnvGuard env;
  env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  env.set("XDG_RUNTIME_DIR", bus.dir().string());
  EXPECT_FALSE(session_bus_named());
  auto read = read_secret(kSchema, "api-key");
  auto stored = store_secret(kSchema, "api-key", "x");
  auto deleted = delete_secret(kSchema, "api-key");
  ASSERT_FALSE(read.ok() || stored.ok() || deleted.ok());
  for (const auto& error : {read.error(), stored.error(), deleted.error()}) EXPECT_EQ(error, "no session bus");
  env.set("DBUS_SESSION_BUS_ADDRESS", std::string());
  EXPECT_FALSE(session_bus_named());
}

// Run by the ctest entry platform_keyring_tests on a private bus with an
// unlocked keyring.
class PlatformKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("OSTREL_TEST_KEYRING")) GTEST_SKIP() << "runs under platform_keyring_tests only";
  }
};

const SecretSchema* other_writer() {
  static const SecretSchema schema = {"org.example.other-writer",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// An entry is found only under the schema it was stored with: an item with
// the same attributes under another schema is neither read, replaced nor
// removed. A tool that names the schema (secret-tool's xdg:schema attribute)
// reaches the entry.
TEST_F(PlatformKeyring, EntriesMatchTheirSchemaAndAStoreReplacesEveryCopy) {
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_sync(other_writer(), SECRET_COLLECTION_DEFAULT, "stored elsewhere", "other",
                                         nullptr, &error, "service", "com.palewick.ostrel", "account", "notion-key",
                                         nullptr))
      << (error ? error->message : "");
  auto found = read_secret(kSchema, "notion-key");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_FALSE(found->has_value());

  // As secret-tool stores: no schema of its own, the attributes as given.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"), const_cast<char*>(kSchema));
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("com.palewick.ostrel"));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>("notion-key"));
  SecretValue* value = secret_value_new("from-tool", -1, "text/plain");
  const bool stored = secret_service_store_sync(nullptr, nullptr, attributes, SECRET_COLLECTION_DEFAULT,
                                                "like secret-tool", value, nullptr, &error);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  ASSERT_TRUE(stored) << (error ? error->message : "");
  EXPECT_EQ(read_secret(kSchema, "notion-key")->value_or(""), "from-tool");

  ASSERT_TRUE(store_secret(kSchema, "notion-key", "from-app").ok());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read_secret(kSchema, "notion-key")->value_or(""), "from-app");
  ASSERT_TRUE(delete_secret(kSchema, "notion-key").ok());
  EXPECT_FALSE(read_secret(kSchema, "notion-key")->has_value());
  // The other schema's item is still there, untouched.
  EXPECT_EQ(read_secret("org.example.other-writer", "notion-key")->value_or(""), "other");
}

// Run by the ctest entry platform_keyring_without_default_tests: a keyring
// daemon with no keyring at all, whose prompt to make one cannot open.
TEST(PlatformKeyringWithoutDefault, AStoreSaysSoAndNothingIsKeptAnywhere) {
  if (!std::getenv("OSTREL_TEST_KEYRING_WITHOUT_DEFAULT")) {
    GTEST_SKIP() << "runs under platform_keyring_without_default_tests only";
  }
  auto absent = read_secret(kSchema, "api-key");
  ASSERT_TRUE(absent.ok()) << absent.error();
  EXPECT_FALSE(absent->has_value());

  auto stored = store_secret(kSchema, "api-key", "sk-typed");
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().rfind("no default keyring, and the keyring did not make one: ", 0), 0u) << stored.error();
  auto after = read_secret(kSchema, "api-key");
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_FALSE(after->has_value());
  EXPECT_TRUE(delete_secret(kSchema, "api-key").ok());
}

}  // namespace
}  // namespace ostrel::platform
