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

}  // namespace

CommandHandlers command_handlers() {
  CommandHandlers h;
  h.transcribe = [](const AppHandle& app, const std::string& wav, const std::string& prompt, float start) {
    return audio::transcribe(app, wav, prompt, start);
  };
  h.add_transcripts = [](const nlohmann::json& documents) -> Result<Job> {
    auto docs = read_transcript_documents(documents);
    if (!docs) return make_error(docs.error());
    return Job([docs = std::move(docs).value()]() -> Result<nlohmann::json> {
      auto dir = index_dir();
      if (!dir) return make_error(dir.error());
      auto added = add_transcripts(docs, *dir);
      if (!added) return make_error(added.error());
      return nlohmann::json(added.value());
    });
  };
  h.search_transcripts = [](const std::string& query, std::uint64_t limit) -> Result<nlohmann::json> {
    auto dir = index_dir();
    if (!dir) return make_error(dir.error());
    return search_transcripts(query, limit, *dir);
  };
  h.log = [](const logging::ClientLogRecord& record) { logging::log_command(record); };
  return h;
}

}  // namespace ostrel::app
