#pragma once
// Start-up steps 1 to 3: the start-up runtime, the log stream on it, and the
// speech library's log bridge.
#include <functional>
#include <memory>
#include <string>

#include "core/executor.hpp"

namespace ostrel::app {

// Prints the message and ends the process with status 1.
[[noreturn]] void end_start_up(const std::string& message);

// Makes the start-up runtime; throws when it cannot.
using RuntimeFactory = std::function<std::unique_ptr<Executor>()>;
std::unique_ptr<Executor> make_startup_runtime();

// The start-up runtime, kept for the life of the process. When it cannot be
// made, start-up ends here with "cannot create the async runtime".
std::unique_ptr<Executor> create_startup_runtime(const RuntimeFactory& make = make_startup_runtime);

// Sets up the process-wide log stream on the start-up runtime; ends start-up
// on failure. The returned guard flushes the exporter when main returns.
std::shared_ptr<void> start_logging(Executor& startup_runtime);
void install_speech_log_bridge();

}  // namespace ostrel::app
