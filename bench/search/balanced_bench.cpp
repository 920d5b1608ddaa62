// The balanced query mix and the index's size over its life, against SQLite
// FTS5 in the same run, on the held-out corpus of balanced_corpus.hpp.
//   balanced_bench [--docs 1000,10000] [--queries N] [--batch N]
// Indexing goes batch by batch into both (which one goes first alternates),
// printing both sizes after every batch as the application leaves them
// (compactions included). Queries: N per class, shuffled, each timed on our
// command path (`search_transcripts`, as the command runs it), on a reader
// kept open (the library), and on the peer's open connection, in an order
// that alternates, so load changes reach all alike.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "balanced_corpus.hpp"
#include "bench_helpers.hpp"
#include "fts5_peer.hpp"
#include "platform/allocator.hpp"
#include "search/reader_pool.hpp"
#include "search/search.hpp"

namespace fs = std::filesystem;
using ostrel::bench::dir_size;
using ostrel::bench::load_average;
using ostrel::bench::parse_sizes;
using ostrel::bench::percentile;
using ostrel::bench::QueryClass;
using ostrel::bench::timed_ms;
using ostrel::search::TranscriptDocument;

namespace {

// CPU time of the calling thread: the writer's for ours, the whole insert
// for the peer, and less swayed by other load than the time on the clock.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

template <class F>
double cpu_ms(F&& f) {
  const double start = thread_cpu_ms();
  f();
  return thread_cpu_ms() - start;
}

void row(const std::string& what, double ours, double peer, const char* unit) {
  std::printf("%-50s %10.3f %10.3f %7.2fx  %s\n", what.c_str(), ours, peer, peer > 0 ? ours / peer : 0.0, unit);
}

struct Timings {
  std::vector<double> command, library, peer;
  std::size_t hits_ours = 0, hits_peer = 0;
};

int bench_size(const fs::path& root, int docs_count, int per_class, int batch) {
  const fs::path index_dir = root / ("index-" + std::to_string(docs_count));
  const fs::path fts_file = root / ("fts5-" + std::to_string(docs_count) + ".db");
  ostrel::bench::BalancedCorpus corpus(88172231);
  ostrel::bench::Fts5Index fts(fts_file);
  std::ostream discard(nullptr);

  std::printf("\n== %d meetings, batches of %d (load %s)\n", docs_count, batch, load_average().c_str());
  std::printf("%-50s %10s %10s %8s\n", "size after each batch", "ours MB", "FTS5 MB", "ratio");
  double ours_ms = 0, fts_ms = 0, ours_cpu = 0, fts_cpu = 0, worst_size = 0;
  std::uint64_t text_bytes = 0;
  for (int i = 0, n = 0; i < docs_count; i += batch, ++n) {
    std::vector<TranscriptDocument> part;
    for (int k = i; k < std::min(docs_count, i + batch); ++k) {
      part.push_back(corpus.meeting(k));
      for (const auto* v : part.back().values()) text_bytes += v->size();
    }
    bool ok = true;
    auto ours = [&] {
      ours_cpu += cpu_ms(
          [&] { ours_ms += timed_ms([&] { ok = ostrel::search::add_transcripts(part, index_dir, discard).ok(); }); });
    };
    auto peer = [&] { fts_cpu += cpu_ms([&] { fts_ms += timed_ms([&] { fts.add(part); }); }); };
    if (n % 2 == 0) {
      ours();
      peer();
    } else {
      peer();
      ours();
    }
    if (!ok) {
      std::fprintf(stderr, "add_transcripts failed\n");
      return 1;
    }
    const double o = dir_size(index_dir) / 1e6, p = fts.size_bytes() / 1e6;
    worst_size = std::max(worst_size, o / p);
    row("  after " + std::to_string(i + static_cast<int>(part.size())), o, p, "MB");
  }
  std::printf("  (%.1f MB of text; largest size ratio %.2fx)\n", text_bytes / 1e6, worst_size);
  row("indexing (docs/s)", docs_count / (ours_ms / 1000), docs_count / (fts_ms / 1000), "docs/s");
  row("indexing, calling thread's CPU (docs/s)", docs_count / (ours_cpu / 1000), docs_count / (fts_cpu / 1000),
      "docs/s");

  std::vector<std::pair<QueryClass, std::string>> queries;
  for (QueryClass c : ostrel::bench::kQueryClasses) {
    for (int i = 0; i < per_class; ++i) queries.emplace_back(c, corpus.query(c));
  }
  std::mt19937_64 shuffle_rng(5);
  std::shuffle(queries.begin(), queries.end(), shuffle_rng);

  auto library = ostrel::search::IndexReader::open(index_dir);
  if (!library) return 1;
  auto by_command = [&](const std::string& q) {
    auto r = ostrel::search::search_transcripts(q, 10, index_dir);
    return r ? r->size() : 0;
  };
  auto by_library = [&](const std::string& q) {
    auto r = library->search(q, 10);
    return r ? r->size() : 0;
  };
  // Warm-up: the first queries open files and fill caches on both sides.
  for (std::size_t i = 0; i < std::min<std::size_t>(40, queries.size()); ++i) {
    by_command(queries[i].second);
    by_library(queries[i].second);
    fts.search(queries[i].second, 10);
  }
  std::vector<Timings> by_class(std::size(ostrel::bench::kQueryClasses) + 1);  // the last: the whole mix
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const auto& [c, q] = queries[i];
    std::size_t hits_ours = 0, hits_peer = 0;
    double command = 0, lib = 0, peer = 0;
    auto run_ours = [&] {
      if (i % 4 < 2) {
        command = timed_ms([&] { hits_ours = by_command(q); });
        lib = timed_ms([&] { by_library(q); });
      } else {
        lib = timed_ms([&] { by_library(q); });
        command = timed_ms([&] { hits_ours = by_command(q); });
      }
    };
    auto run_peer = [&] { peer = timed_ms([&] { hits_peer = fts.search(q, 10); }); };
    if (i % 2 == 0) {
      run_ours();
      run_peer();
    } else {
      run_peer();
      run_ours();
    }
    for (Timings* t : {&by_class[static_cast<std::size_t>(c)], &by_class.back()}) {
      t->command.push_back(command);
      t->library.push_back(lib);
      t->peer.push_back(peer);
      t->hits_ours += hits_ours;
      t->hits_peer += hits_peer;
    }
  }
  std::printf("%-50s %10s %10s %8s\n", "queries (10 hits)", "ours ms", "FTS5 ms", "ratio");
  for (std::size_t k = 0; k < by_class.size(); ++k) {
    const std::string name = k < std::size(ostrel::bench::kQueryClasses)
                                 ? ostrel::bench::class_name(ostrel::bench::kQueryClasses[k])
                                 : "balanced mix";
    const Timings& t = by_class[k];
    row(name + " p50, command", percentile(t.command, 0.5), percentile(t.peer, 0.5), "ms");
    row(name + " p99, command", percentile(t.command, 0.99), percentile(t.peer, 0.99), "ms");
    row(name + " p50, open reader", percentile(t.library, 0.5), percentile(t.peer, 0.5), "ms");
    std::printf("  %s hits: ours %zu, FTS5 %zu\n", name.c_str(), t.hits_ours, t.hits_peer);
  }
  std::printf("  (load %s; the command opened %zu readers)\n", load_average().c_str(),
              ostrel::search::command_readers().opened());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ostrel::platform::keep_heap_between_requests();
  std::vector<int> sizes{1000, 10000};
  int per_class = 250, batch = 500;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--docs")) sizes = parse_sizes(argv[i + 1]);
    if (!std::strcmp(argv[i], "--queries")) per_class = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--batch")) batch = std::atoi(argv[i + 1]);
  }
  char tmpl[] = "/tmp/ostrel-balanced-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path root(tmpl);
  int status = 0;
  for (int size : sizes) status |= bench_size(root, size, per_class, batch);
  fs::remove_all(root);
  return status;
}
