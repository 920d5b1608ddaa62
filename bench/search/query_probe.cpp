// Which queries of the balanced mix are slowest, for profiling: builds the
// held-out corpus's index once into a kept directory (reused on the next
// run), then times every query on a kept reader and on the peer and prints
// the slowest of ours with their class and the peer's time for the same
// query. With --repeat the mix runs that many more times untimed, so a
// profiler attached to the process sees mostly the query path.
//   query_probe --dir DIR [--docs 10000] [--queries 250] [--slowest 20] [--repeat 0] [--class rare]
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "balanced_corpus.hpp"
#include "fts5_peer.hpp"
#include "platform/allocator.hpp"
#include "search/search.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ostrel::bench::QueryClass;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// This thread's CPU time: what a query costs with the machine's other work left out.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Timed {
  QueryClass c;
  std::string query;
  double ours = 0, peer = 0, ours_cpu = 0, peer_cpu = 0;
  std::size_t hits = 0;
};

}  // namespace

int main(int argc, char** argv) {
  ostrel::platform::keep_heap_between_requests();
  fs::path dir;
  int docs = 10000, per_class = 250, slowest = 20, repeat = 0;
  const char* only = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
    if (!std::strcmp(argv[i], "--docs")) docs = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--queries")) per_class = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--slowest")) slowest = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--repeat")) repeat = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--class")) only = argv[i + 1];
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: query_probe --dir DIR [--docs N] [--queries N] [--slowest N] [--repeat N]\n");
    return 2;
  }
  const fs::path index_dir = dir / ("index-" + std::to_string(docs));
  const fs::path fts_file = dir / ("fts5-" + std::to_string(docs) + ".db");
  const bool built = fs::exists(fts_file);
  fs::create_directories(dir);
  ostrel::bench::BalancedCorpus corpus(88172231);
  ostrel::bench::Fts5Index fts(fts_file);
  std::ostream discard(nullptr);
  // The corpus is generated every time: its queries come from its meetings.
  for (int i = 0; i < docs; i += 500) {
    std::vector<ostrel::search::TranscriptDocument> part;
    for (int k = i; k < std::min(docs, i + 500); ++k) part.push_back(corpus.meeting(k));
    if (built) continue;
    if (!ostrel::search::add_transcripts(part, index_dir, discard)) return 1;
    fts.add(part);
  }

  std::vector<Timed> queries;
  for (QueryClass c : ostrel::bench::kQueryClasses) {
    for (int i = 0; i < per_class; ++i) {
      std::string q = corpus.query(c);
      if (!only || !std::strcmp(only, ostrel::bench::class_name(c))) queries.push_back({c, std::move(q)});
    }
  }
  auto reader = ostrel::search::IndexReader::open(index_dir);
  if (!reader) return 1;
  for (auto& q : queries) {
    reader->search(q.query, 10);
    fts.search(q.query, 10);
  }
  for (auto& q : queries) {
    auto start = Clock::now();
    double cpu = cpu_ms();
    auto hits = reader->search(q.query, 10);
    q.ours_cpu = cpu_ms() - cpu;
    q.ours = ms_since(start);
    q.hits = hits ? hits->size() : 0;
    start = Clock::now();
    cpu = cpu_ms();
    fts.search(q.query, 10);
    q.peer_cpu = cpu_ms() - cpu;
    q.peer = ms_since(start);
  }
  for (int r = 0; r < repeat; ++r) {
    for (auto& q : queries) reader->search(q.query, 10);
  }
  std::sort(queries.begin(), queries.end(), [](const Timed& a, const Timed& b) { return a.ours > b.ours; });
  std::printf("%-8s %9s %9s %9s %9s %5s  %s\n", "class", "ours ms", "FTS5 ms", "ours cpu", "FTS5 cpu", "hits", "query");
  for (int i = 0; i < slowest && i < static_cast<int>(queries.size()); ++i) {
    const auto& q = queries[i];
    std::printf("%-8s %9.3f %9.3f %9.3f %9.3f %5zu  %s\n", ostrel::bench::class_name(q.c), q.ours, q.peer, q.ours_cpu,
                q.peer_cpu, q.hits, q.query.c_str());
  }
  std::vector<double> ours, peer, ours_cpu, peer_cpu;
  for (const auto& q : queries) {
    ours.push_back(q.ours);
    peer.push_back(q.peer);
    ours_cpu.push_back(q.ours_cpu);
    peer_cpu.push_back(q.peer_cpu);
  }
  for (auto* v : {&ours, &peer, &ours_cpu, &peer_cpu}) std::sort(v->begin(), v->end());
  const auto at = [&](double p) { return std::min(queries.size() - 1, static_cast<std::size_t>(p * queries.size())); };
  if (!queries.empty()) {
    double ours_sum = 0, peer_sum = 0;
    for (const auto& q : queries) {
      ours_sum += q.ours_cpu;
      peer_sum += q.peer_cpu;
    }
    std::printf("mean CPU time: ours %.3f ms, FTS5 %.3f ms\n", ours_sum / queries.size(), peer_sum / queries.size());
    std::printf("p99: ours %.3f ms, FTS5 %.3f ms; CPU time: ours %.3f ms, FTS5 %.3f ms\n", ours[at(0.99)],
                peer[at(0.99)], ours_cpu[at(0.99)], peer_cpu[at(0.99)]);
  }
  return 0;
}
