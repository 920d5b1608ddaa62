#include "search/search.hpp"

#include "logging/console_layer.hpp"
#include "logging/targets.hpp"
#include "logging/tracing.hpp"
#include "search/prepare_stream.hpp"
#include "search/reader_pool.hpp"

namespace ostrel::search {
namespace {

constexpr const char* kEngineError = "Could not create search engine";

}  // namespace

Result<std::string> add_transcripts(const std::vector<TranscriptDocument>& docs,
                                    const std::filesystem::path& index_dir, std::ostream& out,
                                    const CompactionPolicy& policy,
                                    const std::optional<std::vector<std::string>>& keep_only) {
  auto engine = SearchEngine::open(index_dir);
  if (!engine) {
    logging::warn(logging::targets::kIndexDirectory, "search engine not opened", {{"error", engine.error()}});
    return make_error(kEngineError);
  }
  auto commit = [&]() -> Result<void> {
    if (auto committed = (*engine)->commit(); !committed) {
      logging::warn(logging::targets::kIndexDirectory, "index not committed", {{"error", committed.error()}});
      return make_error("Could not commit search");
    }
    return {};
  };
  if (keep_only) {
    auto gone = (*engine)->keep_only(*keep_only);
    if (!gone) {
      logging::warn(logging::targets::kIndexDirectory, "documents not removed", {{"error", gone.error()}});
      return make_error("Could not remove doc");
    }
    out << "Keeping " << keep_only->size() << " ids, removing " << *gone << std::endl;
  }
  // Analysis and compression run ahead on workers; the writer takes the
  // documents in call order, so upserts resolve exactly as one by one.
  PrepareStream prepared(docs, PrepareStream::workers_for(docs.size()));
  std::size_t pending = 0;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const auto& doc = docs[i];
    // Ids come from the page: a line break in one must not start a line of its own.
    out << logging::escaped_line("Adding doc ", doc.id_str) << std::flush;
    auto added = [&]() -> Result<void> {
      try {
        return (*engine)->add_prepared(doc, prepared.take(i), out);
      } catch (const Xapian::Error& e) {
        return make_error("cannot add the document: " + e.get_description());
      } catch (const std::exception& e) {
        return make_error(std::string("cannot add the document: ") + e.what());
      }
    }();
    if (!added) {
      logging::warn(logging::targets::kIndexDirectory, "document not added", {{"error", added.error()}});
      return make_error("Could not add doc");
    }
    if (++pending == kCommitEvery) {
      OSTREL_TRY(commit());
      pending = 0;
    }
  }
  OSTREL_TRY(commit());
  // Housekeeping: the documents are committed whatever becomes of it.
  if (auto compacted = (*engine)->compact_if_grown(policy); !compacted) {
    logging::warn(logging::targets::kIndexDirectory, "index not compacted", {{"error", compacted.error()}});
  }
  return "Added " + std::to_string(docs.size()) + " documents";
}

Result<nlohmann::json> search_transcripts(const std::string& query, std::uint64_t limit,
                                          const std::filesystem::path& index_dir) {
  // Read-only: a search sees the last commit and never takes the writer's
  // lock, so it neither waits for an index run nor makes one fail.
  auto lease = command_readers().lease(index_dir);
  if (!lease) {
    logging::warn(logging::targets::kIndexDirectory, "search engine not opened", {{"error", lease.error()}});
    return make_error(kEngineError);
  }
  auto answer = lease->reader().search(query, limit);
  if (!answer) lease->discard();
  return answer;
}

}  // namespace ostrel::search
