#include "app/capture_worker.hpp"

#include <thread>

#include "audio/transcriber_worker.hpp"

namespace ostrel::app {

void start_transcriber_worker(std::string model_path, std::string capture_path, SharedEventSender event_tx,
                              std::shared_ptr<LockedCommandReceiver> commands) {
  std::thread([model = std::move(model_path), capture = std::move(capture_path), tx = std::move(event_tx),
               commands]() mutable {
    audio::transcriber_worker(std::move(model), std::move(capture), std::move(tx), commands,
                              audio::default_audio_host());
    // Once the worker has ended (no model, or its channel gone), capture
    // commands fail with their texts instead of queueing for nobody.
    std::lock_guard lock(commands->lock);
    commands->rx = Receiver<StreamCommand>();
  }).detach();
}

}  // namespace ostrel::app
