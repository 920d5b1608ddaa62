#include "app/capture_worker.hpp"

#include <thread>

#include "logging/tracing.hpp"

namespace ostrel::app {

void start_transcriber_worker(std::string, std::string, SharedEventSender, std::shared_ptr<LockedCommandReceiver> commands) {
  // Live capture is not built yet: the worker ends at once, as it does when it
  // cannot start, so js2rs answers its failure texts instead of queueing forever.
  std::thread([commands] {
    logging::error("noteloom", "live capture is not built into this version");
    std::lock_guard lock(commands->lock);
    commands->rx = Receiver<StreamCommand>();
  }).detach();
}

}  // namespace ostrel::app
