/*
 * Brings up the process-wide log stream on the start-up executor and installs the speech library's
 * log bridge. A logging failure prints its error to stderr and exits with status 1.
 */
#include "app/startup_logging.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>

#include "audio/whisper_runs.hpp"
#include "logging/log_plugin.hpp"

namespace ostrel::app {

std::shared_ptr<void> start_logging(Executor& startup_runtime) {
  // Set-up runs on the start-up runtime, and main waits for it.
  std::promise<Result<logging::LoggingGuard>> done;
  auto result = done.get_future();
  // `done` is captured by reference, and result.get() blocks until the task has set it.
  startup_runtime.spawn([&done] { done.set_value(logging::setup_logging(logging::DEFAULT_LOG_FILTER)); });
  auto guard = result.get();
  if (!guard) {
    std::fprintf(stderr, "%s\n", guard.error().c_str());
    std::fflush(stderr);
    std::exit(1);
  }
  return std::make_shared<logging::LoggingGuard>(std::move(guard).value());
}

void install_speech_log_bridge() { audio::install_whisper_log_bridge(); }

}  // namespace ostrel::app
