#include "app/startup_logging.hpp"

namespace ostrel::app {

std::shared_ptr<void> start_logging(Executor&) { return nullptr; }

void install_speech_log_bridge() {}

}  // namespace ostrel::app
