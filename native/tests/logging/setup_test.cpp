/*
 * Exercises setup_logging end to end. Each test builds a LoggingEnvironment from FakeSources
 * settings and a CapturedOutput file, then checks the returned Result<LoggingGuard>, whether the
 * guard is exporting, and the exact console text. Setup installs a process-wide subscriber, so log
 * calls made later in a test land in the same captured file. That is how the filter tests check
 * what later info and debug calls print.
 */
#include <gtest/gtest.h>

#include "logging/log_plugin.hpp"
#include "logging/targets.hpp"
#include "logging/tracing.hpp"
#include "loopback_receiver.hpp"
#include "test_support.hpp"

namespace ostrel::logging {
namespace {

using testing::CapturedOutput;
using testing::FakeSources;
using testing::kGoodToken;

class Setup : public ::testing::Test {
 protected:
  // Sets only the settings sources and standard output. A test that also needs standard error
  // captured builds its own environment, as the settings-file test does.
  Result<LoggingGuard> run(std::string_view filter) {
    LoggingEnvironment env;
    env.sources = fake.sources();
    env.out = out.file();
    return setup_logging(filter, env);
  }
  FakeSources fake;
  CapturedOutput out;
  // Members are destroyed in reverse order, so this restores the standard-output stream before out
  // closes the file the installed subscriber writes to.
  testing::RestoreStdoutStream restore;
};

TEST_F(Setup, NothingConfiguredWarnsAndRunsWithoutExport) {
  auto guard = run(DEFAULT_LOG_FILTER);
  ASSERT_TRUE(guard.ok()) << guard.error();
  EXPECT_FALSE(guard->exporting());
  EXPECT_EQ(out.text(), std::string("Setting up logging: ") + DEFAULT_LOG_FILTER +
                            "\nUsing AXIOM_ORG_ID: \nUsing AXIOM_DATASET: \n"
                            "Log service not configured, running without span export\n"
                            "Setting up log complete\n");
  info(targets::kRoot, "after set-up");
  // The subscriber set up above now writes the root target's info records to the captured file,
  // under the name shown here.
  EXPECT_NE(out.text().find(" INFO noteloom: after set-up\n"), std::string::npos);
}

TEST_F(Setup, ConfiguredPrintsTheLinesInOrder) {
  testing::LoopbackReceiver receiver;
  // A full set of settings pointed at a local receiver: exporting starts, and the not-configured
  // line is absent from the output.
  fake.env = {{"LOG_SERVICE_ENDPOINT", receiver.base_url()},
              {"LOG_SERVICE_ORG_ID", "org-7"},
              {"LOG_SERVICE_DATASET", "ostrel-dev"},
              {"LOG_SERVICE_TOKEN", kGoodToken}};
  auto guard = run("info");
  ASSERT_TRUE(guard.ok()) << guard.error();
  EXPECT_TRUE(guard->exporting());
  EXPECT_EQ(out.text(),
            "Setting up logging: info\nUsing AXIOM_ORG_ID: org-7\nUsing AXIOM_DATASET: ostrel-dev\n"
            "Setting up log complete\n");
}

// A settings file that cannot be used costs a warning on standard error, not
// start-up: the standard output lines are those of an absent file.
TEST_F(Setup, UnusableSettingsFileWarnsAndRunsAsIfAbsent) {
  testing::TempDir dir;
  // The file text opens an object that is never closed, which the expected warning reports as not
  // a JSON object.
  fake.file = dir.write("log-service.json", "{\"dataset\": \"ds\",\n");
  CapturedOutput err;
  LoggingEnvironment env;
  env.sources = fake.sources();
  env.out = out.file();
  env.err = err.file();
  auto guard = setup_logging("info", env);
  ASSERT_TRUE(guard.ok()) << guard.error();
  EXPECT_FALSE(guard->exporting());
  EXPECT_EQ(out.text(), "Setting up logging: info\nUsing AXIOM_ORG_ID: \nUsing AXIOM_DATASET: \n"
                        "Log service not configured, running without span export\n"
                        "Setting up log complete\n");
  EXPECT_EQ(err.text(), "warning: the log service settings file is ignored: " + fake.file.string() +
                            ": not a JSON object\n");
}

// Once anything is configured, an empty or malformed value ends start-up
// with the fixed texts, and the token shows up in none of them.
TEST_F(Setup, BadSettingsEndStartUp) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* error;
  } cases[] = {
      {{{"LOG_SERVICE_DATASET", ""}, {"LOG_SERVICE_TOKEN", kGoodToken}}, "Failed to set AXIOM_DATASET"},
      {{{"LOG_SERVICE_ORG_ID", "org"}, {"LOG_SERVICE_TOKEN", kGoodToken}}, "Failed to set AXIOM_DATASET"},
      {{{"LOG_SERVICE_DATASET", "ds"}, {"LOG_SERVICE_TOKEN", ""}}, "Failed to set AXIOM_TOKEN"},
      {{{"LOG_SERVICE_DATASET", "ds"}, {"LOG_SERVICE_TOKEN", "xaat-NOT-A-UUID-secretsecretsecret12345"}},
       "Failed to set AXIOM_TOKEN"},
      {{{"LOG_SERVICE_DATASET", "ds"}}, "Failed to set AXIOM_TOKEN"},
      {{{"LOG_SERVICE_DATASET", "ds"}, {"LOG_SERVICE_TOKEN", kGoodToken}, {"LOG_SERVICE_ENDPOINT", "http://ingest.example"}},
       "Failed to build OpenTelemetry layer"},
      {{{"LOG_SERVICE_DATASET", "ds"}, {"LOG_SERVICE_TOKEN", kGoodToken}, {"LOG_SERVICE_ENDPOINT", ""}},
       "Failed to build OpenTelemetry layer"},
  };
  for (const auto& c : cases) {
    // Fresh sources and output for each case, so one case's lines cannot satisfy or spoil another
    // case's checks.
    FakeSources sources;
    sources.env = c.env;
    CapturedOutput captured;
    LoggingEnvironment env;
    env.sources = sources.sources();
    env.out = captured.file();
    auto guard = setup_logging("info", env);
    ASSERT_FALSE(guard.ok()) << c.error;
    EXPECT_EQ(guard.error(), c.error);
    auto token = c.env.find("LOG_SERVICE_TOKEN");
    // Skipped for an empty token, since find of an empty string returns 0 and the not-found check
    // would always fail.
    if (token != c.env.end() && !token->second.empty()) {
      EXPECT_EQ(captured.text().find(token->second), std::string::npos);
      EXPECT_EQ(guard.error().find(token->second), std::string::npos);
    }
  }
}

TEST_F(Setup, UnparseableFilterRunsAtInfoButShowsTheText) {
  auto guard = run("noteloom=loud");
  ASSERT_TRUE(guard.ok());
  // rfind with position 0 only matches at the start, so this checks that the first line shows the
  // filter text exactly as given.
  EXPECT_EQ(out.text().rfind("Setting up logging: noteloom=loud\n", 0), 0u);
  // The unparseable filter falls back to info: debug on the root target is dropped, while info on
  // any other target passes.
  debug(targets::kRoot, "hidden debug");
  info("elsewhere", "shown info");
  std::string text = out.text();
  EXPECT_EQ(text.find("hidden debug"), std::string::npos);
  EXPECT_NE(text.find("elsewhere: shown info"), std::string::npos);
}

TEST_F(Setup, FilterDecidesForTheConsole) {
  auto guard = run("warn,noteloom::audio=debug");
  ASSERT_TRUE(guard.ok());
  info(targets::kRoot, "quiet");
  // The directive for noteloom::audio also covers its child target noteloom::audio::decode, so
  // this debug record prints while root info stays under the warn default.
  debug("noteloom::audio::decode", "loud");
  std::string text = out.text();
  EXPECT_EQ(text.find("quiet"), std::string::npos);
  EXPECT_NE(text.find("DEBUG noteloom::audio::decode: loud"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::logging
