#pragma once
// Start-up steps 1 to 3: the log stream and the speech library's log bridge.
#include <memory>

#include "core/executor.hpp"

namespace ostrel::app {

// Sets up the process-wide log stream; ends start-up on failure. The returned
// guard flushes the exporter when main returns.
std::shared_ptr<void> start_logging(Executor& startup_runtime);
void install_speech_log_bridge();

}  // namespace ostrel::app
