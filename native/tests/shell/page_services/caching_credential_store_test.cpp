// The chat key kept in memory once read: read from the keyring once, kept
// in step with the app's own writes, a failed read never kept.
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
    return inner.set(name, value);
  }
  ostrel::Result<void> remove(const std::string& name) override { return inner.remove(name); }
  MemoryCredentialStore inner;
  int reads = 0;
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

TEST(CachingCredentialStore, AFailedReadOrWriteIsNotKept) {
  auto keyring = std::make_shared<CountingStore>();
  ASSERT_TRUE(keyring->inner.set("api-key", "sk-1").ok());
  CachingCredentialStore store(keyring, {"api-key"});

  keyring->inner.set_unavailable(true);
  EXPECT_FALSE(store.get("api-key").ok());
  // A write that failed leaves the keyring's value unknown: it is read again.
  EXPECT_FALSE(store.set("api-key", "sk-2").ok());
  keyring->inner.set_unavailable(false);
  EXPECT_EQ(store.get("api-key").value(), "sk-1");
  EXPECT_EQ(store.get("api-key").value(), "sk-1");
  EXPECT_EQ(keyring->reads, 2);
}

}  // namespace
}  // namespace ostrel::shell::testing
