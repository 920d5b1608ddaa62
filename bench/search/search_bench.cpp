// Indexes generated transcripts and runs two query mixes against the
// transcript index and against SQLite FTS5 in the same run, at each corpus
// size given; then a pasted-paragraph query over long transcripts and the
// queries a careless or hostile page could send.
//   search_bench [--docs 1000,10000,50000] [--queries N] [--batch N] [--keep 1]
//                [--long-docs N] [--long-words N] [--long-query-words N] [--hostile 0]
// Queries alternate between the two engines, so load changes reach both alike.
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

#include <xapian.h>

#include "bench_helpers.hpp"
#include "corpus.hpp"
#include "fts5_peer.hpp"
#include "platform/allocator.hpp"
#include "search/search.hpp"

namespace fs = std::filesystem;
using ostrel::bench::Clock;
using ostrel::bench::dir_size;
using ostrel::bench::ms_since;
using ostrel::bench::parse_sizes;
using ostrel::bench::timed_ms;
using ostrel::search::TranscriptDocument;

namespace {

// `ms[i]` is the latency of the i-th query of the mix, because `run_mix` appends in query order;
// `hits` is the total over all queries.
struct Latencies {
  std::vector<double> ms;
  std::size_t hits = 0;
  double percentile(double p) const { return ostrel::bench::percentile(ms, p); }
};

// The ratio is ours divided by the peer's: ours 2.0 ms against 0.5 ms prints 4.00x. It prints 0
// when the peer's value is 0, so nothing is divided by zero.
void row(const std::string& what, double ours, double peer, const char* unit) {
  std::printf("%-46s %12.3f %12.3f %8.2fx  %s\n", what.c_str(), ours, peer, peer > 0 ? ours / peer : 0.0, unit);
}

// Keeps the columns of `row` and puts a dash where the peer's value would go.
void only_ours(const std::string& what, double ours, const char* unit) {
  std::printf("%-46s %12.3f %12s %9s  %s\n", what.c_str(), ours, "-", "", unit);
}

using Engine = std::function<std::size_t(const std::string&)>;

// Runs each query on both sides, ours first, then the peer.
void run_mix(const std::vector<std::string>& queries, const Engine& ours, const Engine& peer, Latencies& o,
             Latencies& p) {
  // Each query runs on our side and then on the peer before the next query starts, so a change in
  // machine load lands on both within the same query.
  for (const auto& q : queries) {
    auto start = Clock::now();
    o.hits += ours(q);
    o.ms.push_back(ms_since(start));
    start = Clock::now();
    p.hits += peer(q);
    p.ms.push_back(ms_since(start));
  }
}

// Defaults; each one can be overridden by the command-line flag of the same name.
struct Options {
  std::vector<int> sizes{1000, 10000, 50000};
  int queries = 1000;
  int batch = 500;
  int keep = 0;
  int long_docs = 200;
  int long_words = 10000;
  int long_query_words = 1000;
  int hostile = 1;  // 0 skips the hostile queries (a tree without a query cap takes hours on them)
};

// Index and database names carry the document count, so each size gets its own files under `root`.
int bench_size(const fs::path& root, int docs_count, const Options& o) {
  const fs::path index_dir = root / ("index-" + std::to_string(docs_count));
  const fs::path fts_file = root / ("fts5-" + std::to_string(docs_count) + ".db");
  // The same seed as corpus_dump, so the two produce the same transcripts.
  ostrel::bench::Corpus corpus(20261216);
  ostrel::bench::Fts5Index fts(fts_file);
  std::ostream discard(nullptr);

  // Indexing, batch by batch, each batch into both.
  double ours_ms = 0, fts_ms = 0;
  // Sums the length of all eleven fields of every transcript, for the MB figure in the header.
  std::uint64_t text_bytes = 0;
  // With 1200 documents and batches of 500 the batches are [0,500), [500,1000) and [1000,1200);
  // the `min` trims the last one.
  for (int i = 0; i < docs_count; i += o.batch) {
    std::vector<TranscriptDocument> part;
    for (int k = i; k < std::min(docs_count, i + o.batch); ++k) {
      part.push_back(corpus.transcript(k));
      for (const auto* v : part.back().values()) text_bytes += v->size();
    }
    bool ok = true;
    // The progress stream has no buffer, so its output is dropped and only the indexing itself is
    // timed.
    ours_ms += timed_ms([&] { ok = ostrel::search::add_transcripts(part, index_dir, discard).ok(); });
    if (!ok) {
      std::fprintf(stderr, "add_transcripts failed\n");
      return 1;
    }
    fts_ms += timed_ms([&] { fts.add(part); });
  }
  std::printf("\n== %d transcripts, %.1f MB of text, batches of %d, %d queries per mix\n", docs_count,
              text_bytes / 1e6, o.batch, o.queries);
  std::printf("%-46s %12s %12s %9s\n", "", "ours", "FTS5", "ratio");
  // Rate is documents over seconds: 10000 documents in 4000 ms gives 2500 docs/s.
  row("indexing (docs/s)", docs_count / (ours_ms / 1000), docs_count / (fts_ms / 1000), "docs/s");

  const double fts_mb = fts.size_bytes() / 1e6;
  row("index size (MB)", dir_size(index_dir) / 1e6, fts_mb, "MB");
  {
    const fs::path compacted = root / ("compacted-" + std::to_string(docs_count));
    // Compacts into a separate copy to show how much space compaction would reclaim; the copy is
    // deleted right after, and the live index is left unchanged.
    Xapian::Database(index_dir.string()).compact(compacted.string());
    row("index size, compacted again (MB)", dir_size(compacted) / 1e6, fts_mb, "MB");
    fs::remove_all(compacted);
  }

  // One more meeting at a time, as the interface saves one.
  std::vector<double> one_ours, one_fts;
  for (int k = 0; k < 21; ++k) {
    // Indices docs_count to docs_count+20 come after the bulk-loaded ones.
    std::vector<TranscriptDocument> one{corpus.transcript(docs_count + k)};
    // The result is discarded, so a failed add is still counted in the timing.
    one_ours.push_back(timed_ms([&] { (void)ostrel::search::add_transcripts(one, index_dir, discard); }));
    one_fts.push_back(timed_ms([&] { fts.add(one); }));
  }
  // Takes a copy so the timing vectors stay in their original order; with 21 values, index 10 is
  // the middle one.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  row("adding one meeting, median of 21 (ms)", median(one_ours), median(one_fts), "ms");
  row("index size after those 21 saves (MB)", dir_size(index_dir) / 1e6, fts.size_bytes() / 1e6, "MB");

  // Queries are drawn only after every transcript has been generated, because the corpus builds
  // some queries from runs of words it remembers from those transcripts.
  std::vector<std::string> palette, varied;
  for (int i = 0; i < o.queries; ++i) palette.push_back(corpus.palette_query());
  for (int i = 0; i < o.queries; ++i) varied.push_back(corpus.varied_query());

  for (auto& [name, queries] : {std::pair<const char*, std::vector<std::string>*>{"palette", &palette},
                                std::pair<const char*, std::vector<std::string>*>{"varied", &varied}}) {
    // "open" keeps one engine and one connection for the whole mix; "cmd" opens the index again
    // for each query on both sides.
    Latencies open_ours, open_fts, cmd_ours, cmd_fts;
    {
      // The engine's scope ends with this block, so it is closed before the per-command runs
      // start.
      auto engine = ostrel::search::SearchEngine::open(index_dir);
      if (!engine) return 1;
      run_mix(
          *queries,
          [&](const std::string& q) {
            auto r = (*engine)->search(q, 10);
            return r ? r->size() : 0;
          },
          [&](const std::string& q) { return fts.search(q, 10); }, open_ours, open_fts);
    }
    run_mix(
        *queries,
        [&](const std::string& q) {
          auto r = ostrel::search::search_transcripts(q, 10, index_dir);
          return r ? r->size() : 0;
        },
        [&](const std::string& q) {
          // A fresh `Fts5Index` re-runs the setup SQL and prepares all four statements again, so
          // this side's per-query time includes opening and preparing.
          ostrel::bench::Fts5Index fresh(fts_file);
          return fresh.search(q, 10);
        },
        cmd_ours, cmd_fts);
    const std::string mix = std::string(" [") + name + "]";
    row("query p50, open engine vs open conn" + mix, open_ours.percentile(0.5), open_fts.percentile(0.5), "ms");
    row("query p99, open engine vs open conn" + mix, open_ours.percentile(0.99), open_fts.percentile(0.99), "ms");
    row("query p50, per command vs per open" + mix, cmd_ours.percentile(0.5), cmd_fts.percentile(0.5), "ms");
    row("query p99, per command vs per open" + mix, cmd_ours.percentile(0.99), cmd_fts.percentile(0.99), "ms");
    // Sorts query indices by open-engine latency, slowest first, and prints the top three with
    // their text.
    std::vector<std::size_t> order(queries->size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](auto a, auto b) { return open_ours.ms[a] > open_ours.ms[b]; });
    std::printf("  slowest%s:", mix.c_str());
    for (std::size_t i = 0; i < std::min<std::size_t>(3, order.size()); ++i) {
      std::printf(" [%s] %.2f ms;", (*queries)[order[i]].c_str(), open_ours.ms[order[i]]);
    }
    // Each query returns at most 10 hits, so each total is at most 10 × the number of queries.
    std::printf("\n  hits returned%s: ours %zu, FTS5 %zu\n", mix.c_str(), open_ours.hits, open_fts.hits);
  }
  // Without --keep each size's files are deleted here, before the next size is built.
  if (!o.keep) {
    fs::remove_all(index_dir);
    fs::remove(fts_file);
  }
  return 0;
}

// A pasted paragraph over long transcripts, and hostile queries. The
// transcripts repeat a small vocabulary, as long meetings do, so most of them
// hold every word of the paragraph: its phrases are worth checking nearly
// everywhere, the case where a query's cost once grew with the paragraph's
// length times each transcript's. No peer row: FTS5 takes minutes on it.
int bench_long(const fs::path& root, const Options& o) {
  // A 300-word vocabulary with its own seed makes each long transcript repeat the same few words.
  const fs::path index_dir = root / "index-long";
  ostrel::bench::Corpus corpus(4242, 300);
  std::ostream discard(nullptr);
  for (int i = 0; i < o.long_docs; i += 50) {
    std::vector<TranscriptDocument> part;
    for (int k = i; k < std::min(o.long_docs, i + 50); ++k) part.push_back(corpus.long_transcript(k, o.long_words));
    if (!ostrel::search::add_transcripts(part, index_dir, discard)) return 1;
  }
  std::printf("\n== %d transcripts of %d words from a vocabulary of 300\n", o.long_docs, o.long_words);
  std::printf("%-46s %12s %12s %9s\n", "", "ours", "FTS5", "ratio");
  // The paragraph is `long_query_words` consecutive words taken from a newly generated long
  // transcript, so it reads like text pasted from a meeting.
  const std::string paragraph = corpus.run_from(corpus.long_transcript(17, o.long_words).content_str, o.long_query_words);
  std::size_t hits = 0;
  double ours = timed_ms([&] {
    auto r = ostrel::search::search_transcripts(paragraph, 10, index_dir);
    hits = r ? r->size() : 0;
  });
  only_ours("a " + std::to_string(o.long_query_words) + "-word pasted paragraph (ms)", ours, "ms");
  std::printf("  (%zu hits)\n", hits);

  if (!o.hostile) return 0;
  std::string ten_thousand = corpus.words(10000);
  std::string quoted;
  for (int i = 0; i < 1000; ++i) quoted += "\"" + corpus.words(2) + "\" ";
  // A single token of 1<<20 = 1,048,576 'a' characters.
  std::string one_token(1 << 20, 'a');
  for (auto& [name, q] : {std::pair<const char*, std::string*>{"10,000 words", &ten_thousand},
                          std::pair<const char*, std::string*>{"1,000 quoted phrases", &quoted},
                          std::pair<const char*, std::string*>{"one 1 MB token", &one_token}}) {
    std::string answer;
    double t = timed_ms([&] {
      auto r = ostrel::search::search_transcripts(*q, 10, index_dir);
      // A failed search is reported with its error text instead of a hit count, and is still
      // timed.
      answer = r ? std::to_string(r->size()) + " hits" : "error: " + r.error();
    });
    only_ours(std::string("query of ") + name + " (ms)", t, "ms");
    std::printf("  (%s)\n", answer.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The heap kept between requests, as the application keeps it.
  ostrel::platform::keep_heap_between_requests();
  Options o;
  // Flags come in name/value pairs; a final flag with no value is ignored, and `atoi` of a
  // non-number gives 0.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--docs")) o.sizes = parse_sizes(argv[i + 1]);
    if (!std::strcmp(argv[i], "--queries")) o.queries = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--batch")) o.batch = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--keep")) o.keep = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--long-docs")) o.long_docs = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--long-words")) o.long_words = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--long-query-words")) o.long_query_words = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--hostile")) o.hostile = std::atoi(argv[i + 1]);
  }
  // `mkdtemp` replaces the XXXXXX in place, so `tmpl` then holds the directory that was actually
  // created.
  char tmpl[] = "/tmp/ostrel-search-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path root(tmpl);
  int status = 0;
  // Any size that fails makes the exit status nonzero, but the remaining sizes still run.
  for (int size : o.sizes) status |= bench_size(root, size, o);
  if (o.long_docs > 0) status |= bench_long(root, o);
  if (o.keep) {
    std::printf("kept %s\n", root.c_str());
  } else {
    fs::remove_all(root);
  }
  return status;
}
