// Indexes generated transcripts and runs palette-style queries against the
// transcript index and against SQLite FTS5 in the same run.
//   search_bench [--docs N] [--queries N] [--batch N] [--keep 1]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "fts5_peer.hpp"
#include "search/search.hpp"

#include <xapian.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Latencies {
  std::vector<double> ms;
  std::size_t hits = 0;
  double percentile(double p) {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))];
  }
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Latencies run_queries(const std::vector<std::string>& queries, const std::function<std::size_t(const std::string&)>& run) {
  Latencies l;
  for (const auto& q : queries) {
    auto start = Clock::now();
    l.hits += run(q);
    l.ms.push_back(seconds_since(start) * 1000);
  }
  return l;
}

std::uint64_t dir_size(const fs::path& dir) {
  std::uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

void row(const char* what, double ours, double peer, const char* unit) {
  std::printf("%-36s %12.3f %12.3f %8.2fx  %s\n", what, ours, peer, peer > 0 ? ours / peer : 0.0, unit);
}

}  // namespace

int main(int argc, char** argv) {
  int docs_count = 10000, query_count = 1000, batch = 500, keep = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--docs")) docs_count = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--queries")) query_count = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--batch")) batch = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--keep")) keep = std::atoi(argv[i + 1]);
  }
  char tmpl[] = "/tmp/ostrel-search-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path root(tmpl);
  const fs::path index_dir = root / "index";
  const fs::path fts_file = root / "fts5.db";

  ostrel::bench::Corpus corpus(20261216);
  std::vector<ostrel::search::TranscriptDocument> docs;
  std::uint64_t text_bytes = 0;
  for (int i = 0; i < docs_count; ++i) {
    docs.push_back(corpus.transcript(i));
    for (const auto* v : docs.back().values()) text_bytes += v->size();
  }
  std::vector<std::string> queries;
  for (int i = 0; i < query_count; ++i) queries.push_back(corpus.query());
  std::printf("corpus: %d transcripts, %.1f MB of text, %d queries, batches of %d\n", docs_count,
              text_bytes / 1e6, query_count, batch);

  std::ostream discard(nullptr);
  auto start = Clock::now();
  for (int i = 0; i < docs_count; i += batch) {
    std::vector<ostrel::search::TranscriptDocument> part(docs.begin() + i, docs.begin() + std::min(docs_count, i + batch));
    auto r = ostrel::search::add_transcripts(part, index_dir, discard);
    if (!r) {
      std::fprintf(stderr, "add_transcripts: %s\n", r.error().c_str());
      return 1;
    }
  }
  double ours_index_s = seconds_since(start);

  ostrel::bench::Fts5Index fts(fts_file);
  start = Clock::now();
  for (int i = 0; i < docs_count; i += batch) {
    std::vector<ostrel::search::TranscriptDocument> part(docs.begin() + i, docs.begin() + std::min(docs_count, i + batch));
    fts.add(part);
  }
  double fts_index_s = seconds_since(start);

  auto per_command = run_queries(queries, [&](const std::string& q) {
    auto r = ostrel::search::search_transcripts(q, 10, index_dir);
    return r ? r->size() : 0;
  });
  Latencies open_engine;
  {
    auto engine = ostrel::search::SearchEngine::open(index_dir);
    if (!engine) return 1;
    open_engine = run_queries(queries, [&](const std::string& q) {
      auto r = (*engine)->search(q, 10);
      return r ? r->size() : 0;
    });
  }
  auto open_engine_unsorted = open_engine;
  auto fts_open = run_queries(queries, [&](const std::string& q) { return fts.search(q, 10); });
  auto fts_per_call = run_queries(queries, [&](const std::string& q) {
    ostrel::bench::Fts5Index fresh(fts_file);
    return fresh.search(q, 10);
  });

  std::printf("\n%-36s %12s %12s %9s\n", "", "ours", "FTS5", "ratio");
  row("indexing (docs/s)", docs_count / ours_index_s, docs_count / fts_index_s, "docs/s");
  const double fts_mb = fts.size_bytes() / 1e6;
  row("index size (MB)", dir_size(index_dir) / 1e6, fts_mb, "MB");
  {
    // How much of the size is B-tree slack left by batch-wise commits.
    Xapian::Database(index_dir.string()).compact((root / "compacted").string());
    row("index size after compaction (MB)", dir_size(root / "compacted") / 1e6, fts_mb, "MB");
  }
  row("query p50, open engine vs open conn", open_engine.percentile(0.5), fts_open.percentile(0.5), "ms");
  row("query p99, open engine vs open conn", open_engine.percentile(0.99), fts_open.percentile(0.99), "ms");
  row("query p50, per command vs open conn", per_command.percentile(0.5), fts_open.percentile(0.5), "ms");
  row("query p99, per command vs open conn", per_command.percentile(0.99), fts_open.percentile(0.99), "ms");
  row("query p50, per command vs per open", per_command.percentile(0.5), fts_per_call.percentile(0.5), "ms");
  row("query p99, per command vs per open", per_command.percentile(0.99), fts_per_call.percentile(0.99), "ms");
  std::vector<std::size_t> order(queries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto by_time = open_engine_unsorted.ms;
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return by_time[a] > by_time[b]; });
  std::printf("slowest queries (open engine):");
  for (std::size_t i = 0; i < std::min<std::size_t>(3, order.size()); ++i) {
    std::printf(" [%s] %.2f ms;", queries[order[i]].c_str(), by_time[order[i]]);
  }
  std::printf("\n");
  std::printf("hits returned: ours %zu (per command %zu), FTS5 %zu\n", open_engine.hits, per_command.hits,
              fts_open.hits);
  if (keep) {
    std::printf("kept %s\n", root.c_str());
  } else {
    fs::remove_all(root);
  }
  return 0;
}
