#pragma once
// The event bridge: capture commands in, capture events out to the web view.
#include <optional>
#include <string>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "core/capture_events.hpp"

namespace ostrel {

std::optional<StreamCommand> parse_stream_command(const std::string& text);

// Queues the named capture command; never waits for the worker.
Result<void> js2rs(const std::string& message, const AsyncProcInputTx& state);

// Moves every event from input to output unchanged. Ends with success when the
// input is closed and drained, with an error when the output is closed.
Result<void> async_process_model(Receiver<ResponseEvent>& input, Sender<ResponseEvent>& output);

// Hands every event from `events` to rs2js until the channel is closed and drained.
void emit_loop(std::shared_ptr<AppHandle> app, Receiver<ResponseEvent>& events);

// Broadcasts one event under its event name. A failed broadcast is logged and dropped.
void rs2js(ResponseEvent event, AppHandle& app);

}  // namespace ostrel
