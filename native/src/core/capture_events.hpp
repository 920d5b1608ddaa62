#pragma once
// The capture commands and events shared by the capture worker, the event
// bridge and the commands.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/channel.hpp"

namespace ostrel {

enum class StreamCommand : std::uint8_t {
  Pause = 0,
  Play = 1,
  Transcribe = 2,
  TranscribeLoop = 3,
  CreateStream = 4,
  Clear = 5,
};

enum class EventType : std::uint8_t {
  IncrementalTranscription = 0,
  FinalTranscription = 1,
  Spectrum = 2,
};

const char* event_type_name(EventType t);  // "IncrementalTranscription", ...
const char* event_name(EventType t);       // "incrementalTranscript", ...

struct ResponseEvent {
  std::optional<std::vector<std::string>> transcription;
  std::optional<std::vector<std::pair<float, float>>> spectrum;
  EventType event_type = EventType::FinalTranscription;
};

// "ResponseEvent { transcription: ..., spectrum: ..., event_type: ... }"
std::string debug_text(const ResponseEvent& e);
// The same with the recognised lines given as a count and a length: what
// the user said stays out of the log stream, which may leave the machine.
std::string log_text(const ResponseEvent& e);
// The payload broadcast for the event: the field its type names, or null.
nlohmann::json event_payload(const ResponseEvent& e);

// The shared handle of the `async_proc_input` sender: the capture worker and
// the audio input callback send through its lock.
using SharedEventSender = LockedSender<ResponseEvent>;

struct LockedCommandReceiver {
  std::mutex lock;
  Receiver<StreamCommand> rx;
};

// Managed state handed to the commands.
struct AsyncProcInputTx {
  SharedEventSender event_tx;
  LockedSender<StreamCommand> command_tx;  // a copy of main's sender, behind its own lock
};

}  // namespace ostrel
