#include "app/commands_wiring.hpp"

#include "audio/whisper_runs.hpp"
#include "logging/log_plugin.hpp"
#include "search/search.hpp"

namespace ostrel::app {

CommandHandlers command_handlers() {
  CommandHandlers h;
  h.transcribe = [](const AppHandle& app, const std::string& wav, const std::string& prompt, float start) {
    return audio::transcribe(app, wav, prompt, start);
  };
  h.add_transcripts = [](const nlohmann::json& documents) -> Result<Job> {
    auto docs = read_transcript_documents(documents);
    if (!docs) return make_error(docs.error());
    return Job([docs = std::move(docs).value()]() -> Result<nlohmann::json> {
      auto dir = default_index_dir();
      if (!dir) return make_error(dir.error());
      auto added = add_transcripts(docs, *dir);
      if (!added) return make_error(added.error());
      return nlohmann::json(added.value());
    });
  };
  h.search_transcripts = [](const std::string& query, std::uint64_t limit) -> Result<nlohmann::json> {
    auto dir = default_index_dir();
    if (!dir) return make_error(dir.error());
    return search_transcripts(query, limit, *dir);
  };
  h.log = [](const logging::ClientLogRecord& record) { logging::log_command(record); };
  return h;
}

}  // namespace ostrel::app
