/*
 * Builds the start-up executor, brings up logging on it and installs the speech library's log
 * bridge. Any failure goes through end_start_up, which prints to stderr and exits with status 1.
 */
#include "app/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>

#include "audio/whisper_runs.hpp"
#include "logging/log_plugin.hpp"

namespace ostrel::app {

void end_start_up(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(1);
}

std::unique_ptr<Executor> make_startup_runtime() { return std::make_unique<Executor>("ostrel-startup", 1); }

std::unique_ptr<Executor> create_startup_runtime(const RuntimeFactory& make) {
  try {
    // A factory that returns null instead of throwing also ends start-up, with a message that
    // carries no exception text.
    if (auto runtime = make()) return runtime;
    end_start_up("cannot create the async runtime");
  } catch (const std::exception& e) {
    end_start_up(std::string("cannot create the async runtime: ") + e.what());
  }
}

std::shared_ptr<void> start_logging(Executor& startup_runtime) {
  // Set-up runs on the start-up runtime, and main waits for it.
  std::promise<Result<logging::LoggingGuard>> done;
  auto result = done.get_future();
  // The task captures `done` by reference, which works only because result.get() below blocks
  // until the task has set the value.
  startup_runtime.spawn([&done] { done.set_value(logging::setup_logging(logging::DEFAULT_LOG_FILTER)); });
  auto guard = result.get();
  if (!guard) end_start_up(guard.error());
  return std::make_shared<logging::LoggingGuard>(std::move(guard).value());
}

void install_speech_log_bridge() { audio::install_whisper_log_bridge(); }

}  // namespace ostrel::app
