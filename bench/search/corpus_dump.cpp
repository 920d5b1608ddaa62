// Prints the search benchmark's corpus as JSON, for benchmarks that index it
// through the page: {"documents": [TranscriptDocument...], "queries": [text...]}.
//   corpus_dump [--docs N] [--queries N]
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <nlohmann/json.hpp>

#include "corpus.hpp"

int main(int argc, char** argv) {
  int docs_count = 10000, query_count = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--docs")) docs_count = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--queries")) query_count = std::atoi(argv[i + 1]);
  }
  // The same seed as search_bench: the same transcripts and queries.
  ostrel::bench::Corpus corpus(20261216);
  nlohmann::json out = {{"documents", nlohmann::json::array()}, {"queries", nlohmann::json::array()}};
  for (int i = 0; i < docs_count; ++i) {
    auto d = corpus.transcript(i);
    auto values = d.values();
    nlohmann::json doc = nlohmann::json::object();
    for (std::size_t k = 0; k < values.size(); ++k) doc[ostrel::search::kTranscriptKeys[k]] = *values[k];
    out["documents"].push_back(std::move(doc));
  }
  for (int i = 0; i < query_count; ++i) out["queries"].push_back(corpus.palette_query());
  std::cout << out.dump() << '\n';
  return 0;
}
