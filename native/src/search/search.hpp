#pragma once
// The two commands of the transcript index. An index run opens the writer
// and releases it before it answers; a search leases a read-only view of the
// last commit, kept open between searches (reader_pool.hpp).
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "search/index_dir.hpp"
#include "search/query.hpp"
#include "search/search_lib.hpp"
#include "search/transcript_document.hpp"

namespace ostrel::search {

// Indexes the documents in order, committing every kCommitEvery of them and
// the rest at the end: "Added N documents". Searches during a long run see
// its progress a batch at a time, and the writer's buffered changes stay
// bounded. Then compacts the index when `policy` says it has grown enough.
// With `keep_only`, every document whose id is not in it is removed first,
// in the same commit as the first documents: a library replaced as a whole
// leaves nothing of the old one to find.
inline constexpr std::size_t kCommitEvery = 500;
Result<std::string> add_transcripts(const std::vector<TranscriptDocument>& docs,
                                    const std::filesystem::path& index_dir, std::ostream& out = std::cout,
                                    const CompactionPolicy& policy = {},
                                    const std::optional<std::vector<std::string>>& keep_only = std::nullopt);

// The hits of the query, best first, as a JSON list of `SearchResult` objects.
Result<nlohmann::json> search_transcripts(const std::string& query, std::uint64_t limit,
                                          const std::filesystem::path& index_dir);

}  // namespace ostrel::search

namespace ostrel {
using search::add_transcripts;
using search::default_index_dir;
using search::read_transcript_documents;
using search::search_transcripts;
using search::TranscriptDocument;
}  // namespace ostrel
