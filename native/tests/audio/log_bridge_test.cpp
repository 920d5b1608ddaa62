// The speech library's own log lines reach the log stream as records.
#include <gtest/gtest.h>

#include "audio/whisper_runs.hpp"
#include "log_collector.hpp"
#include "logging/targets.hpp"
#include "logging/tracing.hpp"

namespace ostrel::audio {
namespace {

using audio_test::LogCollector;

// Swaps in a collecting subscriber for each test and restores the previous one afterwards, so
// other tests' records never mix in and the global subscriber is left as it was found.
class LogBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = logging::subscriber();
    logging::set_subscriber(capture_);
  }
  void TearDown() override { logging::set_subscriber(previous_); }
  std::shared_ptr<LogCollector> capture_ = std::make_shared<LogCollector>();
  std::shared_ptr<logging::Subscriber> previous_;
};

TEST_F(LogBridge, LibraryLinesBecomeRecordsUnderTheBridgeTargetWithoutNewlines) {
  // The model load below emits library lines, which the bridge forwards to whichever subscriber is
  // installed.
  install_whisper_log_bridge();
  install_whisper_log_bridge();  // a second install changes nothing
  auto model = SpeechModel::load(std::filesystem::path(OSTREL_TEST_MODEL_DIR) / "fellow.bin");
  ASSERT_TRUE(model.ok()) << model.error();

  int library_lines = 0;
  bool saw_loading = false;
  for (const auto& r : capture_->records()) {
    // Only lines under the bridge's target count; adapter records from the same load are skipped.
    if (r.target != logging::targets::kWhisperLog) continue;
    ++library_lines;
    EXPECT_FALSE(r.message.empty());
    EXPECT_NE(r.message.back(), '\n') << r.message;
    if (r.message.find("whisper_model_load: loading model") != std::string::npos) {
      saw_loading = true;
      EXPECT_EQ(r.level, logging::Level::Info);
    }
  }
  EXPECT_GT(library_lines, 5);
  EXPECT_TRUE(saw_loading);
}

TEST_F(LogBridge, RefusedModelIsReportedByTheAdapterWithItsReason) {
  auto model = SpeechModel::load(std::filesystem::path(OSTREL_TEST_MODEL_DIR) / "all_f32.bin");
  ASSERT_FALSE(model.ok());
  bool reported = false;
  for (const auto& r : capture_->records()) {
    // Only a Warn record from the adapter target counts, and only when its reason field mentions
    // f32, matching why the all_f32 model is refused.
    if (r.target == logging::targets::kWhisperAdapter && r.level == logging::Level::Warn) {
      for (const auto& [k, v] : r.fields) reported |= k == "reason" && v.find("f32") != std::string::npos;
    }
  }
  EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace ostrel::audio
