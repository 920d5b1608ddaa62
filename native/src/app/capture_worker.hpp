#pragma once
// Starts the capture worker on a thread of its own.
#include <memory>
#include <string>

#include "core/capture_events.hpp"

namespace ostrel::app {

void start_transcriber_worker(std::string model_path, std::string capture_path, SharedEventSender event_tx,
                              std::shared_ptr<LockedCommandReceiver> commands);

}  // namespace ostrel::app
