#pragma once
// The capture worker: executes the live-capture commands one at a time and
// reports each live transcription on the event channel.
#include <chrono>
#include <memory>
#include <string>

#include "audio/audio_host.hpp"
#include "core/capture_events.hpp"

namespace ostrel::audio {

inline constexpr std::chrono::milliseconds WORKER_IDLE_SLEEP_MS{200};

// Runs on the calling thread until `commands` disconnects, or returns at once
// when the speech model or its state cannot be made. `host` is normally
// default_audio_host().
void transcriber_worker(std::string model_path, std::string capture_path, SharedEventSender event_tx,
                        std::shared_ptr<LockedCommandReceiver> commands, std::shared_ptr<AudioHost> host);

}  // namespace ostrel::audio
