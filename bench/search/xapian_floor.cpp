// How fast Xapian itself takes the index's documents, against FTS5 taking
// the same meetings: the floor under our indexing, whatever runs around it.
//   xapian_floor [--docs N] [--rounds N] [--batch N]
// The documents are prepared beforehand (analysis, terms, compression,
// token sequences), then each round writes them, batch by batch with a
// commit after each, into a fresh database: all of them ("full"), and only
// their terms ("terms only"); and into a fresh FTS5 table. The three
// alternate in order from round to round; each row is the sum over rounds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include <xapian.h>

#include "balanced_corpus.hpp"
#include "bench_helpers.hpp"
#include "fts5_peer.hpp"
#include "search/field_stats.hpp"
#include "search/forward_index.hpp"
#include "search/prepared_document.hpp"
#include "search/schema.hpp"

namespace fs = std::filesystem;
using ostrel::bench::load_average;
using ostrel::bench::timed_ms;
using ostrel::search::TranscriptDocument;

namespace {

// Documents as the writer hands them to Xapian, token sequences included
// (numbered by first appearance, as the index numbers them).
std::vector<Xapian::Document> prepared_documents(const std::vector<TranscriptDocument>& docs) {
  std::unordered_map<std::string, std::uint32_t> numbers;
  std::vector<Xapian::Document> out;
  std::vector<std::uint32_t> ids;
  for (const auto& doc : docs) {
    auto prepared = ostrel::search::prepare_document(doc);
    for (std::size_t k = 0; k < ostrel::search::kFields.size(); ++k) {
      const auto& tokens = prepared.tokens[k];
      if (tokens.empty()) continue;
      ids.clear();
      for (const auto& token : tokens) {
        ids.push_back(numbers.try_emplace(token.text, static_cast<std::uint32_t>(numbers.size() + 1)).first->second);
      }
      prepared.xdoc.add_value(ostrel::search::kFields[k].forward_slot, ostrel::search::encode_forward(tokens, ids));
    }
    prepared.xdoc.add_value(ostrel::search::kLengthsSlot, ostrel::search::encode_lengths(prepared.lengths));
    out.push_back(std::move(prepared.xdoc));
  }
  return out;
}

std::vector<Xapian::Document> terms_only(const std::vector<Xapian::Document>& docs) {
  std::vector<Xapian::Document> out;
  for (const auto& d : docs) {
    Xapian::Document x;
    for (auto it = d.termlist_begin(); it != d.termlist_end(); ++it) x.add_term(*it, it.get_wdf());
    out.push_back(std::move(x));
  }
  return out;
}

double xapian_ms(const fs::path& dir, const std::vector<Xapian::Document>& docs, std::size_t batch) {
  fs::remove_all(dir);
  Xapian::WritableDatabase db(dir.string(), Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_BACKEND_GLASS);
  const double ms = timed_ms([&] {
    Xapian::docid did = 1;
    for (std::size_t i = 0; i < docs.size(); i += batch) {
      db.begin_transaction(true);
      for (std::size_t k = i; k < std::min(docs.size(), i + batch); ++k) db.replace_document(did++, docs[k]);
      db.commit_transaction();
    }
  });
  db.close();
  return ms;
}

double fts5_ms(const fs::path& file, const std::vector<TranscriptDocument>& docs, std::size_t batch) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
  ostrel::bench::Fts5Index fts(file);
  return timed_ms([&] {
    for (std::size_t i = 0; i < docs.size(); i += batch) {
      fts.add(std::vector<TranscriptDocument>(docs.begin() + i, docs.begin() + std::min(docs.size(), i + batch)));
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  int count = 1000, rounds = 3;
  std::size_t batch = 500;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--docs")) count = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--batch")) batch = static_cast<std::size_t>(std::atoi(argv[i + 1]));
  }
  char tmpl[] = "/tmp/ostrel-xapian-floor-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path root(tmpl);

  ostrel::bench::BalancedCorpus corpus(88172231);
  std::vector<TranscriptDocument> docs;
  for (int i = 0; i < count; ++i) docs.push_back(corpus.meeting(i));
  const auto full = prepared_documents(docs);
  const auto terms = terms_only(full);
  std::size_t term_count = 0;
  for (const auto& d : terms) term_count += d.termlist_count();

  std::printf("== %d meetings, %.0f terms each, batches of %zu, %d rounds (load %s)\n", count,
              static_cast<double>(term_count) / count, batch, rounds, load_average().c_str());
  double full_ms = 0, terms_ms = 0, peer_ms = 0;
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 3; ++k) {
      switch ((r + k) % 3) {
        case 0: full_ms += xapian_ms(root / "full", full, batch); break;
        case 1: terms_ms += xapian_ms(root / "terms", terms, batch); break;
        default: peer_ms += fts5_ms(root / "fts5.db", docs, batch); break;
      }
    }
  }
  const double n = static_cast<double>(count) * rounds;
  std::printf("%-40s %10s %8s\n", "writing prepared documents", "docs/s", "÷ FTS5");
  for (const auto& [name, ms] :
       {std::pair{"Xapian, full documents", full_ms}, std::pair{"Xapian, terms only", terms_ms},
        std::pair{"FTS5, the whole insert", peer_ms}}) {
    std::printf("%-40s %10.1f %7.2fx\n", name, n / (ms / 1000), peer_ms / ms);
  }
  std::printf("  (load %s)\n", load_average().c_str());
  fs::remove_all(root);
  return 0;
}
