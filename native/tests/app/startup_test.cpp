// Start-up's first step: the runtime the log exporter batches on.
#include "app/startup.hpp"

#include <gtest/gtest.h>

#include <future>
#include <system_error>

namespace ostrel::app {
namespace {

TEST(StartupRuntime, IsMadeAndRunsWork) {
  auto runtime = create_startup_runtime();
  ASSERT_NE(runtime, nullptr);
  std::promise<int> ran;
  runtime->spawn([&] { ran.set_value(7); });
  EXPECT_EQ(ran.get_future().get(), 7);
}

// A runtime that cannot be made ends start-up with the message, not with
// std::terminate.
TEST(StartupRuntimeDeathTest, ARuntimeThatCannotBeMadeEndsStartUpWithTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RuntimeFactory no_threads = []() -> std::unique_ptr<Executor> {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
  };
  EXPECT_EXIT(create_startup_runtime(no_threads), ::testing::ExitedWithCode(1),
              "^cannot create the async runtime: thread: Resource temporarily unavailable\n$");
  EXPECT_EXIT(create_startup_runtime([] { return std::unique_ptr<Executor>(); }), ::testing::ExitedWithCode(1),
              "^cannot create the async runtime\n$");
}

}  // namespace
}  // namespace ostrel::app
