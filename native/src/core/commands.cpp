/*
 * Builds the command registry from a table of CommandSpecs. Each spec's prepare reads its
 * arguments through ArgReader and answers a Job; handler_for runs that Job in the call or spawns
 * it on the spec's Executor, and later_handler_for makes the variant that reads the page's text on
 * that same worker first. dispatch_command and dispatch_command_later look the name up and hand
 * the call over. unbuilt_handlers fills the subsystem seams with handlers that answer an error.
 */
#include "core/commands.hpp"

#include "core/event_bridge.hpp"

namespace ostrel {
namespace {

using args::ArgReader;
using nlohmann::json;

Result<std::uint16_t> read_log_level(const json& v) {
  auto n = OSTREL_TRY(args::read_u16(v));
  // Reading as u16 first makes a string a type error; 0 or 7 gives "invalid value: 7, expected one
  // of: 1, 2, 3, 4, 5".
  if (n < 1 || n > 5) return make_error("invalid value: " + std::to_string(n) + ", expected one of: 1, 2, 3, 4, 5");
  return n;
}

// A task's failure is its caller's answer.
void answer_guarded(const Responder& respond, const Job& job) {
  // An exception thrown by the job becomes the error answer, so a spawned task still answers.
  try {
    respond(job());
  } catch (const std::exception& e) {
    respond(make_error(e.what()));
  }
}

// One row of the table: the command's name, where its work runs (null: inside
// the call, on the thread that delivers the page's messages), and how its
// arguments become that work. Arguments are read in the table's order; the
// first that cannot be read is the answer and nothing runs.
struct CommandSpec {
  const char* name;
  Executor* runs_on;
  std::function<Result<Job>(const ArgReader& in, const args::DuplicateKeys& duplicates)> prepare;
};

CommandHandler handler_for(CommandSpec spec) {
  return [spec = std::move(spec)](const json& a, const args::DuplicateKeys& duplicates, const Responder& respond) {
    auto job = spec.prepare(ArgReader(spec.name, a), duplicates);
    // Argument errors are answered at once, on the calling thread, even for commands that have a
    // worker.
    if (!job) return respond(std::move(job).take_error());
    if (!spec.runs_on) return respond((*job)());
    // The job and the responder are copied into the task, which outlives this call.
    spec.runs_on->spawn([job = std::move(*job), respond] { answer_guarded(respond, job); });
  };
}

// The same command with its arguments read on its worker: the reading and
// the work are one task, so calls keep their order on that worker.
LaterHandler later_handler_for(CommandSpec spec) {
  // No worker means no later handler, so add() keeps no entry and find_later answers null for this
  // command.
  if (!spec.runs_on) return {};
  return [spec](const args::CallArgsReader& read, const Responder& respond) {
    spec.runs_on->spawn([spec, read, respond] {
      // Reading the text or preparing may throw as well; this outer catch turns that into the
      // answer too.
      try {
        auto a = read();
        if (!a) return respond(std::move(a).take_error());
        auto job = spec.prepare(ArgReader(spec.name, a->values), a->duplicates);
        if (!job) return respond(std::move(job).take_error());
        answer_guarded(respond, *job);
      } catch (const std::exception& e) {
        respond(make_error(e.what()));
      }
    });
  };
}

// Each prepare reads its keys top to bottom and its first OSTREL_TRY failure is the answer.
std::vector<CommandSpec> command_table(const CommandServices& s) {
  const CommandHandlers& h = s.handlers;
  return {
      {"js2rs", s.async_runtime,
       [state = s.state](const ArgReader& in, const args::DuplicateKeys&) -> Result<Job> {
         auto message = OSTREL_TRY(in.required("message", args::read_string));
         return Job([state, message]() -> Result<json> {
           OSTREL_TRY(js2rs(message, state));
           return json(nullptr);
         });
       }},
      {"greet", nullptr,
       [](const ArgReader& in, const args::DuplicateKeys&) -> Result<Job> {
         auto name = OSTREL_TRY(in.required("name", args::read_string));
         return Job([name]() -> Result<json> { return json(greet(name)); });
       }},
      {"transcribe", s.transcribe_pool,
       [app = s.app, transcribe = h.transcribe](const ArgReader& in, const args::DuplicateKeys&) -> Result<Job> {
         auto wav = OSTREL_TRY(in.required("wavPath", args::read_string));
         auto prompt = OSTREL_TRY(in.required("prompt", args::read_string));
         auto start = OSTREL_TRY(in.required("start", args::read_f32));
         // Copying `app` keeps the AppHandle alive until the task runs on the transcription pool.
         return Job([=] { return transcribe(*app, wav, prompt, start); });
       }},
      {"add_transcripts", s.index_runs,
       [add = h.add_transcripts](const ArgReader& in, const args::DuplicateKeys& duplicates) -> Result<Job> {
         // Pointers become relative to the documents value, e.g. "/documents/0" becomes "/0".
         auto documents_duplicates = args::duplicates_below(duplicates, "/documents");
         // "documents" is read first: its error is the answer when both fail.
         auto keep_only = in.optional("keepOnly", args::read_string_list);
         auto job = OSTREL_TRY(in.required("documents", [&](const json& docs) {
           return add(docs, documents_duplicates, keep_only ? *keep_only : std::nullopt);
         }));
         if (!keep_only) return std::move(keep_only).take_error();
         return job;
       }},
      {"search_transcripts", s.searches,
       [search = h.search_transcripts](const ArgReader& in, const args::DuplicateKeys&) -> Result<Job> {
         auto query = OSTREL_TRY(in.required("queryStr", args::read_string));
         auto limit = OSTREL_TRY(in.required("limit", args::read_u64));
         return Job([=] { return search(query, limit); });
       }},
      {"log", nullptr,
       [log = h.log](const ArgReader& in, const args::DuplicateKeys&) -> Result<Job> {
         logging::ClientLogRecord rec;
         // Read in this order, so a bad level is reported before a bad message; absent or null
         // optional keys stay empty.
         rec.level = OSTREL_TRY(in.required("level", read_log_level));
         rec.message = OSTREL_TRY(in.required("message", args::read_string));
         rec.file = OSTREL_TRY(in.optional("file", args::read_string));
         rec.line = OSTREL_TRY(in.optional("line", args::read_u32));
         rec.user_id = OSTREL_TRY(in.optional("userId", args::read_string));
         rec.key_values = OSTREL_TRY(in.optional("keyValues", args::read_string_map));
         return Job([log, rec = std::move(rec)]() -> Result<json> {
           log(rec);
           return json(nullptr);
         });
       }},
  };
}

}  // namespace

std::string greet(const std::string& name) {
  return "Hello, " + name + "! You've been greeted from the native side of Ostrel.";
}

CommandHandlers unbuilt_handlers() {
  CommandHandlers h;
  h.add_transcripts = [](const json&, const args::DuplicateKeys&, std::optional<std::vector<std::string>>) -> Result<Job> {
    // Any documents are accepted here; the error comes only when the job runs on the index worker.
    return Job([]() -> Result<json> { return make_error("transcript search is not built into this version"); });
  };
  h.search_transcripts = [](const std::string&, std::uint64_t) -> Result<json> {
    return make_error("transcript search is not built into this version");
  };
  h.transcribe = [](const AppHandle&, const std::string&, const std::string&, float) -> Result<json> {
    return make_error("speech recognition is not built into this version");
  };
  // Client log records are dropped without an error.
  h.log = [](const logging::ClientLogRecord&) {};
  return h;
}

void CommandRegistry::add(std::string name, CommandHandler handler, LaterHandler later) {
  // Erasing drops a stale later handler when a command is re-added without one; `name` is still
  // intact here because it is moved only on the next line.
  if (later) later_.insert_or_assign(name, std::move(later));
  else later_.erase(name);
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

const LaterHandler* CommandRegistry::find_later(std::string_view name) const {
  auto it = later_.find(name);
  return it == later_.end() ? nullptr : &it->second;
}

const CommandHandler* CommandRegistry::find(std::string_view name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

CommandRegistry make_command_registry(CommandServices services) {
  CommandRegistry registry;
  // Each spec is copied into both handlers, so they share no state.
  for (auto& spec : command_table(services)) registry.add(spec.name, handler_for(spec), later_handler_for(spec));
  return registry;
}

bool dispatch_command(const CommandRegistry& registry, const std::string& name, const json& a, const Responder& respond,
                      const args::DuplicateKeys& duplicates) {
  const CommandHandler* handler = registry.find(name);
  // An unknown name is not answered; the caller must answer it.
  if (!handler) return false;
  (*handler)(a, duplicates, respond);
  return true;
}

bool dispatch_command_later(const CommandRegistry& registry, const std::string& name,
                            const args::CallArgsReader& read, const Responder& respond) {
  const LaterHandler* handler = registry.find_later(name);
  // Also false for commands that run in the call, since add() kept no later entry for them.
  if (!handler) return false;
  (*handler)(read, respond);
  return true;
}

}  // namespace ostrel
