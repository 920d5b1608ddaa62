#pragma once
// The command surface of the web view: names, argument keys, types, reading
// order and error texts, and the routing to each command's subsystem. The
// table is made once at start-up; every call is a lookup in it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "core/args.hpp"
#include "core/capture_events.hpp"
#include "core/executor.hpp"
#include "logging/client_log_record.hpp"

namespace ostrel {

using Responder = std::function<void(Result<nlohmann::json>)>;
using Job = std::function<Result<nlohmann::json>()>;

// The subsystems behind the commands. Each is a seam so tests can put their
// own in place.
struct CommandHandlers {
  // Reads "documents"; answers the job that indexes them (first removing
  // every document whose id is not in `keep_only`, when given), or the
  // reader's reason.
  std::function<Result<Job>(const nlohmann::json& documents, const args::DuplicateKeys& duplicates,
                            std::optional<std::vector<std::string>> keep_only)>
      add_transcripts;
  std::function<Result<nlohmann::json>(const std::string& query, std::uint64_t limit)> search_transcripts;
  std::function<Result<nlohmann::json>(const AppHandle& app, const std::string& wav_path, const std::string& prompt,
                                       float start)>
      transcribe;
  std::function<void(const logging::ClientLogRecord&)> log;
};

// Handlers that answer a plain error naming the missing subsystem.
CommandHandlers unbuilt_handlers();

// What the commands are given once, when the table is made.
struct CommandServices {
  std::shared_ptr<AppHandle> app;
  AsyncProcInputTx state;
  Executor* async_runtime = nullptr;    // js2rs
  Executor* transcribe_pool = nullptr;  // transcribe, so a recognition never blocks js2rs
  // Index runs, one at a time in the order they came, and searches beside
  // them: neither holds the thread that delivers the page's messages.
  // Null runs the command inside the call.
  Executor* index_runs = nullptr;
  Executor* searches = nullptr;
  CommandHandlers handlers;
};

// One command: reads its arguments and answers through `respond` exactly
// once, at once or later from a task.
using CommandHandler =
    std::function<void(const nlohmann::json& args, const args::DuplicateKeys& duplicates, const Responder& respond)>;

// One large call of a command that runs on a worker: its arguments are read
// there, in the call's turn among the worker's tasks.
using LaterHandler = std::function<void(const args::CallArgsReader& read, const Responder& respond)>;

class CommandRegistry {
 public:
  void add(std::string name, CommandHandler handler, LaterHandler later = {});
  const CommandHandler* find(std::string_view name) const;
  // Null for a command that runs inside the call.
  const LaterHandler* find_later(std::string_view name) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> handlers_;
  std::map<std::string, LaterHandler, std::less<>> later_;
};

// The six commands: js2rs, greet, transcribe, add_transcripts,
// search_transcripts and log.
CommandRegistry make_command_registry(CommandServices services);

// Answers the call through `respond` exactly once and returns true for a
// name in the registry (exact, case-sensitive); returns false, without
// answering, for any other name. `duplicates` names keys the page's text
// gave twice inside `args`.
bool dispatch_command(const CommandRegistry& registry, const std::string& name, const nlohmann::json& args,
                      const Responder& respond, const args::DuplicateKeys& duplicates = {});

// Takes a call whose arguments `read` reads later, on the command's own
// worker, and returns true; returns false, without answering, for a name not
// in the registry or a command that runs inside the call.
bool dispatch_command_later(const CommandRegistry& registry, const std::string& name,
                            const args::CallArgsReader& read, const Responder& respond);

std::string greet(const std::string& name);

}  // namespace ostrel
