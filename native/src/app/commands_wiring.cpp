#include "app/commands_wiring.hpp"

#include "audio/whisper_runs.hpp"
#include "logging/log_plugin.hpp"
#include "logging/tracing.hpp"
#include "search/search.hpp"

namespace ostrel::app {
namespace {

// The index directory is the engine's own business: a refused directory is
// reported the way any engine that cannot open is, with the reason logged.
Result<std::filesystem::path> index_dir() {
  auto dir = search::default_index_dir();
  if (dir) return dir;
  logging::error("noteloom", "transcript index directory refused", {{"error", dir.error()}});
  return make_error("Could not create search engine");
}

// Index runs go one at a time, in the order the page sent them, so two never
// contend for the writer's lock; searches read beside them. They live as
// long as the dispatcher, and finish what was queued before they go.
struct SearchWorkers {
  Executor index_runs{"ostrel-index", 1};
  Executor searches{"ostrel-search", 2};
};

}  // namespace

CommandHandlers command_handlers() {
  CommandHandlers h;
  h.transcribe = [](const AppHandle& app, const std::string& wav, const std::string& prompt, float start) {
    return audio::transcribe(app, wav, prompt, start);
  };
  h.add_transcripts = [](const nlohmann::json& documents, const args::DuplicateKeys& duplicates,
                         std::optional<std::vector<std::string>> keep_only) -> Result<Job> {
    auto docs = OSTREL_TRY(read_transcript_documents(documents, duplicates));
    return Job([docs = std::move(docs), keep_only = std::move(keep_only)]() -> Result<nlohmann::json> {
      auto dir = OSTREL_TRY(index_dir());
      return nlohmann::json(OSTREL_TRY(add_transcripts(docs, dir, std::cout, {}, keep_only)));
    });
  };
  h.search_transcripts = [](const std::string& query, std::uint64_t limit) -> Result<nlohmann::json> {
    auto dir = OSTREL_TRY(index_dir());
    return search_transcripts(query, limit, dir);
  };
  h.log = [](const logging::ClientLogRecord& record) { logging::log_command(record); };
  return h;
}

shell::CommandDispatcher command_dispatcher(shell::App& app, AsyncProcInputTx state) {
  auto workers = std::make_shared<SearchWorkers>();
  CommandServices services{app.handle(), std::move(state), &app.async_runtime(), &app.blocking_pool(),
                           &workers->index_runs, &workers->searches, command_handlers()};
  auto registry = std::make_shared<const CommandRegistry>(make_command_registry(std::move(services)));
  shell::CommandDispatcher dispatcher;
  dispatcher.now = [registry, workers](const std::string& name, const nlohmann::json& args,
                                       const args::DuplicateKeys& duplicates, const Responder& respond) {
    return dispatch_command(*registry, name, args, respond, duplicates);
  };
  dispatcher.later = [registry, workers](const std::string& name, const args::CallArgsReader& read,
                                         const Responder& respond) {
    return dispatch_command_later(*registry, name, read, respond);
  };
  return dispatcher;
}

}  // namespace ostrel::app
