/*
 * Maps command names from the web view to capture commands and carries capture events back out.
 * Incoming text is matched against one shared table, which gives each command its parse result,
 * its log text and its error text. js2rs queues the matched command on the worker's command
 * channel. Outgoing events pass unchanged through async_process_model from one channel to the
 * next, and emit_loop hands each one to rs2js, which broadcasts it to the web view.
 */
#include "core/event_bridge.hpp"

#include <array>

#include "logging/tracing.hpp"

namespace ostrel {
namespace {

// One row of the command table: the exact text the web view sends, the command it stands for, the
// line logged before sending, and the error returned when the send fails.
struct CommandText {
  const char* name;
  StreamCommand command;
  const char* record;
  const char* failure;
};

// Matched in this order.
constexpr std::array<CommandText, 6> kCommands{{
    {"CreateStream", StreamCommand::CreateStream, "Trying to create stream", "Could not create stream"},
    {"Play", StreamCommand::Play, "Trying to play stream", "Could not play stream"},
    {"Pause", StreamCommand::Pause, "Trying to pause stream", "Could not pause stream"},
    {"Clear", StreamCommand::Clear, "Trying to clear audio data", "Could not clear transcriber data"},
    {"Transcribe", StreamCommand::Transcribe, "Trying to transcribe stream", "Could not transcribe stream"},
    {"TranscribeLoop", StreamCommand::TranscribeLoop, "Trying to transcribe stream in a loop",
     "Could not send transcribe loop"},
}};

}  // namespace

// The match is exact and case-sensitive, so "play" or " Play" give an empty result.
std::optional<StreamCommand> parse_stream_command(const std::string& text) {
  for (const auto& c : kCommands) {
    if (text == c.name) return c.command;
  }
  return std::nullopt;
}

Result<void> js2rs(const std::string& message, const AsyncProcInputTx& state) {
  for (const auto& c : kCommands) {
    if (message != c.name) continue;
    logging::info("noteloom", "", {{"message", c.record}});
    // A false return from send ends the call with this command's own failure text as the error.
    if (!state.command_tx.send(c.command)) return make_error(c.failure);
    return {};
  }
  // An unknown name is logged and still returns success, so only a failed send produces an error
  // here.
  logging::info("noteloom", "", {{"message", "Received unknown command " + message}});
  return {};
}

Result<void> async_process_model(Receiver<ResponseEvent>& input, Sender<ResponseEvent>& output) {
  for (;;) {
    auto event = input.recv();
    // An empty recv ends the loop with success.
    if (!event) return {};
    if (!output.send(std::move(*event))) return make_error("async_proc_output closed");
  }
}

void emit_loop(std::shared_ptr<AppHandle> app, Receiver<ResponseEvent>& events) {
  while (auto event = events.recv()) rs2js(std::move(*event), *app);
}

void rs2js(ResponseEvent event, AppHandle& app) {
  // Spectrum events are broadcast like all others but are left out of the info log.
  if (event.event_type != EventType::Spectrum) {
    logging::info("noteloom", "rs2js", {{"response_event", log_text(event)}});
  }
  auto sent = app.emit(event_name(event.event_type), event_payload(event));
  if (!sent) {
    logging::warn("noteloom", "could not deliver event to the web view",
                  {{"event", event_name(event.event_type)}, {"error", sent.error()}});
  }
}

}  // namespace ostrel
