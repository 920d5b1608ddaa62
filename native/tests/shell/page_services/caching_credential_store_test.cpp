// The keys the shell sends kept in memory once read: read from the keyring
// once, kept in step with the app's own writes, a failed read never kept,
// and a key the keyring cannot take held for the run.
#include <gtest/gtest.h>

#include <memory>

#include "shell/page_services/caching_credential_store.hpp"
#include "shell/page_services/memory_credential_store.hpp"

namespace ostrel::shell::testing {
namespace {

// Counts the reads that reach the keyring.
class CountingStore final : public CredentialStore {
 public:
  ostrel::Result<std::optional<std::string>> get(const std::string& name) override {
    ++reads;
    return inner.get(name);
  }
  ostrel::Result<void> set(const std::string& name, const std::string& value) override {
    if (!write_error.empty()) return make_error(write_error);
    return inner.set(name, value);
  }
  ostrel::Result<void> remove(const std::string& name) override { return inner.remove(name); }
  MemoryCredentialStore inner;
  int reads = 0;
  std::string write_error;  // a refusal other than an unreachable keyring
};

TEST(CachingCredentialStore, ReadsAKeptNameOnceAndFollowsTheAppsOwnWrites) {
  auto keyring = std::make_shared<CountingStore>();
  ASSERT_TRUE(keyring->inner.set("api-key", "sk-1").ok());
  CachingCredentialStore store(keyring, {"api-key"});

  EXPECT_EQ(store.get("api-key").value(), "sk-1");
  EXPECT_EQ(store.get("api-key").value(), "sk-1");
  EXPECT_EQ(keyring->reads, 1);

  ASSERT_TRUE(store.set("api-key", "sk-2").ok());
  EXPECT_EQ(store.get("api-key").value(), "sk-2");
  ASSERT_TRUE(store.remove("api-key").ok());
  EXPECT_EQ(store.get("api-key").value(), std::nullopt);
  EXPECT_EQ(keyring->reads, 1);
  EXPECT_EQ(keyring->inner.get("api-key").value(), std::nullopt);

  // Other names are read from the keyring each time.
  ASSERT_TRUE(store.set("idToken", "tok").ok());
  EXPECT_EQ(store.get("idToken").value(), "tok");
  EXPECT_EQ(store.get("idToken").value(), "tok");
  EXPECT_EQ(keyring->reads, 3);
}

TEST(CachingCredentialStore, AFailedReadIsNotKept) {
  auto keyring = std::make_shared<CountingStore>();
  ASSERT_TRUE(keyring->inner.set("api-key", "sk-1").ok());
  CachingCredentialStore store(keyring, {"api-key"});

  keyring->inner.set_unavailable(true);
  EXPECT_FALSE(store.get("api-key").ok());
  keyring->inner.set_unavailable(false);
  EXPECT_EQ(store.get("api-key").value(), "sk-1");
  EXPECT_EQ(store.get("api-key").value(), "sk-1");
  EXPECT_EQ(keyring->reads, 2);
}

// Without a keyring the key the user typed (or one still in the plain
// settings file, handed over at start) is sent for the rest of the run; the
// write still fails, and says that the key is held for the run.
TEST(CachingCredentialStore, AKeyTheKeyringCannotTakeIsHeldForTheRun) {
  auto keyring = std::make_shared<CountingStore>();
  keyring->inner.set_unavailable(true);
  CachingCredentialStore store(keyring, {"api-key", "notion-key"});

  for (const char* name : {"api-key", "notion-key"}) {
    SCOPED_TRACE(name);
    auto set = store.set(name, "typed-1");
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().rfind("credential store unavailable", 0), 0u) << set.error();
    EXPECT_NE(set.error().find(kKeptForTheRun), std::string::npos) << set.error();
    EXPECT_EQ(store.get(name).value(), "typed-1");
    // A key typed again replaces it; a cleared one is gone for the run.
    EXPECT_FALSE(store.set(name, "typed-2").ok());
    EXPECT_EQ(store.get(name).value(), "typed-2");
    auto removed = store.remove(name);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().find(kKeptForTheRun), std::string::npos) << removed.error();
    EXPECT_EQ(store.get(name).value(), std::nullopt);
  }
  EXPECT_EQ(keyring->reads, 0);
  // Names it does not keep are not held.
  EXPECT_FALSE(store.set("idToken", "tok").ok());
  EXPECT_FALSE(store.get("idToken").ok());

  // Once the keyring takes a key, it holds that one.
  keyring->inner.set_unavailable(false);
  ASSERT_TRUE(store.set("api-key", "typed-3").ok());
  EXPECT_EQ(keyring->inner.get("api-key").value(), "typed-3");
  EXPECT_EQ(store.get("api-key").value(), "typed-3");

  // A refusal of another kind leaves the keyring's value unknown: it is read again.
  keyring->write_error = "the stored secret is not text";
  auto refused = store.set("api-key", "typed-4");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the stored secret is not text");
  EXPECT_EQ(store.get("api-key").value(), "typed-3");
}

}  // namespace
}  // namespace ostrel::shell::testing
