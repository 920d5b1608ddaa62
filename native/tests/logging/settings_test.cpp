/*
 * Tests how the log service settings are assembled from a settings file, environment variables and
 * the credential store, supplied through FakeSources, whose store_asked counter shows whether the
 * store was consulted. An environment value overrides the file one field at a time, while the
 * token comes only from the environment or the store. The store is asked only when something is
 * configured and the environment holds no token. Further tables check the accepted token form and
 * which endpoints traces_url turns into an upload URL.
 */
#include <gtest/gtest.h>

#include "logging/log_settings.hpp"
#include "logging/otlp_http.hpp"
#include "test_support.hpp"

namespace ostrel::logging {
namespace {

using testing::FakeSources;
using testing::kGoodToken;
using testing::TempDir;

// Endpoint and org come from the file and dataset from the environment. The file's own token field
// is ignored, and the store is asked exactly once.
TEST(LogSettings, EnvironmentOverridesTheFileAndTheTokenNeverComesFromIt) {
  TempDir dir;
  FakeSources fake;
  fake.file = dir.write("log-service.json",
                        R"({"endpoint": "https://file.example", "orgId": "org-file", "dataset": "ds-file",
                            "token": "xaat-ffffffff-ffff-ffff-ffff-ffffffffffff"})");
  fake.env = {{"LOG_SERVICE_DATASET", "ds-env"}};
  fake.stored = kGoodToken;
  auto read = read_log_service_settings(fake.sources());
  ASSERT_TRUE(read.ok()) << read.error();
  const auto& s = read->settings;
  EXPECT_EQ(s.endpoint, "https://file.example");
  EXPECT_EQ(s.org_id, "org-file");
  EXPECT_EQ(s.dataset, "ds-env");
  EXPECT_EQ(s.token, kGoodToken);  // from the credential store, not the file
  EXPECT_EQ(fake.store_asked, 1);
}

// With a token in the environment, store_asked stays at 0 and the stored token goes unused.
TEST(LogSettings, EnvironmentTokenWinsAndTheStoreIsNotAsked) {
  FakeSources fake;
  fake.env = {{"LOG_SERVICE_DATASET", "ds"}, {"LOG_SERVICE_TOKEN", kGoodToken}};
  fake.stored = "xaat-ffffffff-ffff-ffff-ffff-ffffffffffff";
  auto read = read_log_service_settings(fake.sources());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->settings.token, kGoodToken);
  EXPECT_EQ(fake.store_asked, 0);
}

// No file and no environment means the settings are unconfigured and the store is never consulted,
// even though it holds a valid token.
TEST(LogSettings, NothingConfiguredNeverTouchesTheCredentialStore) {
  FakeSources fake;
  fake.file = "/nonexistent/log-service.json";
  fake.stored = kGoodToken;
  auto read = read_log_service_settings(fake.sources());
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->settings.configured());
  EXPECT_EQ(fake.store_asked, 0);
}

// An environment variable set to an empty string still makes the settings configured, with that
// empty value kept.
TEST(LogSettings, SetButEmptyCountsAsSet) {
  FakeSources fake;
  fake.env = {{"LOG_SERVICE_DATASET", ""}};
  auto read = read_log_service_settings(fake.sources());
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read->settings.configured());
  EXPECT_EQ(read->settings.dataset, "");
}

// A file that cannot be used is named and ignored: the settings read as if
// it were absent, and start-up goes on.
TEST(LogSettings, AMalformedFileIsNamedAndIgnored) {
  TempDir dir;
  // The texts are not JSON, JSON that is not an object, and an object whose dataset has the wrong
  // type. Each must yield a problem naming the file, unconfigured settings, and no store lookup.
  for (const char* text : {"not json", "[1,2]", R"({"dataset": 5})"}) {
    FakeSources fake;
    fake.file = dir.write("log-service.json", text);
    fake.stored = kGoodToken;
    auto read = read_log_service_settings(fake.sources());
    ASSERT_TRUE(read.ok()) << text;
    EXPECT_NE(read->settings_file_problem.find("log-service.json"), std::string::npos) << text;
    EXPECT_FALSE(read->settings.configured()) << text;
    EXPECT_EQ(fake.store_asked, 0) << text;
  }
  FakeSources unreadable;
  unreadable.file = dir.path();  // a folder: exists, cannot be read as a file
  auto read = read_log_service_settings(unreadable.sources());
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->settings_file_problem.empty());
  EXPECT_FALSE(read->settings.configured());
}

// XDG_CONFIG_HOME is preferred; once it is unset, the path falls back to HOME plus ".config". Both
// calls change the process environment, and HOME stays changed afterwards.
TEST(LogSettings, SettingsFileLivesUnderTheConfigDirectory) {
  ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(log_service_settings_path(), "/tmp/cfg/com.palewick.ostrel/log-service.json");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(log_service_settings_path(), "/home/someone/.config/com.palewick.ostrel/log-service.json");
}

// The accepted rows use a four-letter lower-case prefix and lower-case hex groups of 8, 4, 4, 4
// and 12 separated by hyphens, 41 characters in all; each refused row breaks one of these.
TEST(TokenForm, Table) {
  struct Case {
    const char* token;
    bool ok;
  } cases[] = {
      {kGoodToken, true},
      {"xapt-00000000-0000-0000-0000-000000000000", true},
      {"", false},
      {"xaat-0123ABCD-4567-89ef-0123-456789abcdef", false},   // upper-case hex
      {"xaa1-0123abcd-4567-89ef-0123-456789abcdef", false},   // prefix not letters
      {"xaat_0123abcd-4567-89ef-0123-456789abcdef", false},   // wrong separator
      {"xaat-0123abcd-4567-89ef-0123-456789abcdef0", false},  // 42 characters
      {"xaat-0123abcd-456789ef-0123-456789abcdef-", false},   // hyphens misplaced
      {"xaat-0123abcg-4567-89ef-0123-456789abcdef", false},   // not hex
  };
  for (const auto& c : cases) EXPECT_EQ(is_token_form(c.token), c.ok) << c.token;
}

TEST(TracesUrl, OnlyHttpsOrLoopbackHttp) {
  struct Case {
    const char* endpoint;
    const char* url;  // null when refused
  } cases[] = {
      {"https://api.axiom.co", "https://api.axiom.co/v1/traces"},
      {"https://api.axiom.co/", "https://api.axiom.co/v1/traces"},
      {"https://ingest.example/base/", "https://ingest.example/base/v1/traces"},
      {"http://127.0.0.1:4318", "http://127.0.0.1:4318/v1/traces"},
      {"http://localhost:4318", "http://localhost:4318/v1/traces"},
      {"http://[::1]:4318", "http://[::1]:4318/v1/traces"},
      {"http://ingest.example", nullptr},
      {"http://127.0.0.1.evil.example", nullptr},
      {"ftp://ingest.example", nullptr},
      {"https://ingest.example/?dataset=x", nullptr},
      {"https://me@ingest.example", nullptr},
      {"", nullptr},
      {"not a url", nullptr},
  };
  for (const auto& c : cases) {
    auto url = traces_url(c.endpoint);
    if (c.url) {
      ASSERT_TRUE(url.ok()) << c.endpoint << ": " << url.error();
      EXPECT_EQ(*url, c.url);
    } else {
      EXPECT_FALSE(url.ok()) << c.endpoint << " gave " << *url;
    }
  }
}

}  // namespace
}  // namespace ostrel::logging
