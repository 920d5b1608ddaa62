#pragma once
// The command surface of the web view: names, argument keys, types, reading
// order and error texts, and the routing to each command's subsystem.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "core/executor.hpp"
#include "core/types.hpp"
#include "logging/client_log_record.hpp"

namespace ostrel {

using Responder = std::function<void(Result<nlohmann::json>)>;
using Job = std::function<Result<nlohmann::json>()>;

// The subsystems behind the commands. Each is a seam so tests and partial
// builds can put their own in place.
struct CommandHandlers {
  // Reads "documents"; answers the job that indexes them, or the reader's reason.
  std::function<Result<Job>(const nlohmann::json& documents)> add_transcripts;
  std::function<Result<nlohmann::json>(const std::string& query, std::uint64_t limit)> search_transcripts;
  std::function<Result<nlohmann::json>(const AppHandle& app, const std::string& wav_path, const std::string& prompt,
                                       float start)>
      transcribe;
  std::function<void(const logging::ClientLogRecord&)> log;
};

// Handlers that answer a plain error naming the missing subsystem.
CommandHandlers unbuilt_handlers();

struct CommandContext {
  std::shared_ptr<AppHandle> app;
  AsyncProcInputTx state;
  Executor* async_runtime = nullptr;   // js2rs
  Executor* transcribe_pool = nullptr; // transcribe, so a recognition never blocks js2rs
  CommandHandlers handlers;
};

// Answers the call through `respond` exactly once and returns true for the
// six command names; returns false, without answering, for any other name.
bool dispatch_command(const std::string& name, const nlohmann::json& args, const Responder& respond,
                      CommandContext& ctx);

std::string greet(const std::string& name);

}  // namespace ostrel
