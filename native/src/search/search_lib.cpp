#include "search/search_lib.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <limits>
#include <ostream>
#include <set>
#include <unordered_set>

#include "base/number_text.hpp"
#include "logging/console_layer.hpp"
#include "logging/targets.hpp"
#include "logging/tracing.hpp"
#include "search/analyzer.hpp"
#include "search/commit_marks.hpp"
#include "search/field_stats.hpp"
#include "search/forward_index.hpp"
#include "search/id_term.hpp"
#include "search/index_dir.hpp"
#include "search/prepared_document.hpp"
#include "search/query.hpp"
#include "search/schema.hpp"
#include "search/stored_document.hpp"
#include "search/xapian_query.hpp"

namespace ostrel::search {
namespace fs = std::filesystem;

namespace {

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Error in_use(const Xapian::DatabaseLockError& e) {
  return make_error("the index is in use by another writer: " + e.get_msg());
}

// Documents written since the last compaction (in the recent database),
// and the count right after it (in the compacted one).
constexpr std::string_view kWrittenKey = "ostrel:written";
constexpr std::string_view kCompactedDocsKey = "ostrel:compacted-docs";

std::uint64_t parse_count(const std::string& text) { return parse_unsigned<std::uint64_t>(text).value_or(0); }

struct OpenedWriter {
  Xapian::WritableDatabase recent;
  Xapian::WritableDatabase compacted;
  Generation generation;
};

// A fresh, empty generation with the current schema.
Result<OpenedWriter> create_generation(const fs::path& dir, std::uint64_t number) {
  Generation generation{number, generation_path(dir, number), recent_path(dir, number)};
  try {
    auto create = [](const fs::path& path) {
      Xapian::WritableDatabase db(path.string(), Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_BACKEND_GLASS);
      db.set_metadata(std::string(kSchemaKey), std::string(kSchemaVersion));
      db.commit();
      return db;
    };
    auto compacted = create(generation.path);
    auto recent = create(generation.recent);
    return OpenedWriter{std::move(recent), std::move(compacted), std::move(generation)};
  } catch (const Xapian::DatabaseLockError& e) {
    return in_use(e);
  } catch (const Xapian::Error& e) {
    return make_error("cannot create the index: " + e.get_description());
  }
}

// The recent database of an index of the older one-database layout: it
// starts with the index-wide figures, which it keeps from then on.
void add_recent(const fs::path& dir, const Generation& generation, const Xapian::Database& compacted) {
  Xapian::WritableDatabase recent(recent_path(dir, generation.number).string(),
                                  Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_BACKEND_GLASS);
  for (std::string_view key : {kSchemaKey, kLengthTotalsKey, kWrittenKey}) {
    recent.set_metadata(std::string(key), compacted.get_metadata(std::string(key)));
  }
  recent.set_metadata(std::string(kExpectedMarkKey), compacted.get_metadata(std::string(kCompactedMarkKey)));
  recent.commit();
}

// Finishes the removals a writer stopped between its two commits left
// undone. False when the marks are past mending.
bool finish_removals(Xapian::WritableDatabase& recent, Xapian::WritableDatabase& compacted) {
  const std::uint64_t expected = read_mark(recent, kExpectedMarkKey);
  const std::uint64_t mark = read_mark(compacted, kCompactedMarkKey);
  if (expected == mark) return true;
  if (expected != mark + 1) return false;
  for (Xapian::docid did : decode_docids(recent.get_metadata(std::string(kPendingRemovalsKey)))) {
    try {
      compacted.delete_document(did);
    } catch (const Xapian::DocNotFoundError&) {
      // removed already
    }
  }
  compacted.set_metadata(std::string(kCompactedMarkKey), std::to_string(expected));
  compacted.commit();
  logging::warn(logging::targets::kIndexDirectory, "interrupted commit finished", {{"mark", std::to_string(expected)}});
  return true;
}

// Opens the writers of the current generation. An index that cannot be
// read, or one of another layout, is replaced by a fresh generation (it is
// a cache the interface refills); a held lock is never overridden. One of
// the older one-database layout gets its recent database.
Result<OpenedWriter> open_writer(const fs::path& dir) {
  auto fresh_generation = [&](std::optional<Xapian::WritableDatabase>& old) -> Result<OpenedWriter> {
    const std::uint64_t next = unused_generation(dir);
    auto fresh = OSTREL_TRY(create_generation(dir, next));
    OSTREL_TRY(switch_generation(dir, next));
    if (old) old->close();
    remove_all_but(dir, next);
    return fresh;
  };
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto current = current_generation(dir);
    if (!current) {
      std::error_code ec;
      if (!fs::is_empty(dir, ec)) {
        logging::warn(logging::targets::kIndexDirectory, "index of another layout recreated", {{"path", dir.string()}});
      }
      remove_all_but(dir, std::nullopt);
      std::optional<Xapian::WritableDatabase> none;
      return fresh_generation(none);
    }
    std::optional<Xapian::WritableDatabase> compacted;
    try {
      // The compacted database's lock is the index's: taken first, always.
      compacted.emplace(current->path.string(), Xapian::DB_OPEN | Xapian::DB_BACKEND_GLASS);
      // Compaction may have moved the stub on while this waited for the lock.
      if (current_generation(dir) != current) {
        compacted->close();
        continue;
      }
      if (compacted->get_metadata(std::string(kSchemaKey)) == kSchemaVersion) {
        if (current->recent.empty()) {
          add_recent(dir, *current, *compacted);
          OSTREL_TRY(switch_generation(dir, current->number));
          current->recent = recent_path(dir, current->number);
        }
        Xapian::WritableDatabase recent(current->recent.string(), Xapian::DB_OPEN | Xapian::DB_BACKEND_GLASS);
        if (recent.get_metadata(std::string(kSchemaKey)) == kSchemaVersion && finish_removals(recent, *compacted)) {
          return OpenedWriter{std::move(recent), std::move(*compacted), *current};
        }
        recent.close();
        logging::warn(logging::targets::kIndexDirectory, "index of mismatched parts recreated", {{"path", dir.string()}});
      } else {
        logging::warn(logging::targets::kIndexDirectory, "index of another layout recreated",
                      {{"path", dir.string()}, {"schema", compacted->get_metadata(std::string(kSchemaKey))}});
      }
    } catch (const Xapian::DatabaseLockError& e) {
      return in_use(e);
    } catch (const Xapian::Error& e) {
      // A generation that compaction has just replaced is opened from the next one.
      if (current_generation(dir) != current) continue;
      logging::warn(logging::targets::kIndexDirectory, "unreadable index recreated",
                    {{"path", dir.string()}, {"error", e.get_description()}});
    }
    return fresh_generation(compacted);
  }
  return make_error("the index kept changing while it was opened");
}

struct Unreadable {
  std::string what;
};

nlohmann::json readable(Result<nlohmann::json> stored) {
  if (!stored) throw Unreadable{stored.error()};
  return std::move(stored).value();
}

}  // namespace

// Runs a read, starting again from the latest commit when a writer's
// commits overtook it (Xapian keeps only the last two revisions readable).
template <class F>
auto IndexReader::with_retries(F&& read) -> decltype(read()) {
  for (int attempt = 0;; ++attempt) {
    try {
      return read();
    } catch (const Xapian::DatabaseModifiedError&) {
      if (attempt == 3) throw;
      move_on();
    }
  }
}

// Runs a read as with_retries does; when compaction replaced the generation
// meanwhile (its files removed as the reader moved on), it starts again on
// the one that replaced it.
template <class F>
auto IndexReader::on_latest(F&& read) -> decltype(read()) {
  for (int attempt = 0;; ++attempt) {
    try {
      return with_retries(read);
    } catch (const Xapian::Error&) {
      if (attempt == 3 || !follow_compaction()) throw;
    }
  }
}

bool IndexReader::follow_compaction() {
  if (!generation_) return false;
  const fs::path dir = generation_->path.parent_path();
  if (current_generation(dir) == generation_) return false;
  auto fresh = open(dir);
  if (!fresh) return false;
  *this = std::move(*fresh);
  return true;
}

void IndexReader::move_on() {
  if (!recent_) {
    if (db_) db_->reopen();
    return;
  }
  // The recent database first: the pair it names is never older than the
  // compacted database a moment later. Unchanged, both still agree.
  const bool recent_moved = recent_->reopen();
  const bool compacted_moved = compacted_->reopen();
  if (recent_moved || compacted_moved) settle();
}

void IndexReader::settle() {
  if (!recent_) return;
  auto pause = std::chrono::microseconds(100);
  for (int round = 0; round < 100000; ++round) {
    const std::uint64_t expected = read_mark(*recent_, kExpectedMarkKey);
    const std::uint64_t mark = read_mark(*compacted_, kCompactedMarkKey);
    if (mark == expected) return;
    if (mark > expected) {
      recent_->reopen();  // both committed again meanwhile
      continue;
    }
    // A writer between its two commits finishes soon; one that stopped
    // there leaves this pair to its successor, which mends it first.
    if (!writer_holds(generation_->path)) {
      // A writer commits the compacted database before it lets go, maybe
      // after it was read above: only a read after the lock is gone tells.
      compacted_->reopen();
      if (read_mark(*compacted_, kCompactedMarkKey) >= expected) continue;
      logging::warn(logging::targets::kIndexDirectory, "index read between the two commits of a stopped writer",
                    {{"path", generation_->path.string()}});
      return;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    compacted_->reopen();
  }
  throw Xapian::DatabaseModifiedError("the index kept changing while it was read");
}

Result<IndexReader> IndexReader::open(const fs::path& dir) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    IndexReader reader;
    auto current = current_generation(dir);
    if (!current) return reader;
    reader.generation_ = current;
    try {
      if (current->recent.empty()) {
        Xapian::Database db(current->path.string(), Xapian::DB_BACKEND_GLASS);
        reader.db_ = db;
      } else {
        // Opened in the order the pair is moved on.
        Xapian::Database recent(current->recent.string(), Xapian::DB_BACKEND_GLASS);
        Xapian::Database compacted(current->path.string(), Xapian::DB_BACKEND_GLASS);
        // The recent database first: a combined database's metadata is its first's.
        Xapian::Database both;
        both.add_database(recent);
        both.add_database(compacted);
        reader.recent_ = recent;
        reader.compacted_ = compacted;
        reader.db_ = both;
      }
      const std::string schema = reader.with_retries([&] {
        reader.settle();
        return reader.db_->get_metadata(std::string(kSchemaKey));
      });
      if (schema != kSchemaVersion) {
        reader.db_.reset();
        reader.recent_.reset();
        reader.compacted_.reset();
      }
      return reader;
    } catch (const Xapian::DatabaseModifiedError&) {
      // Commits overtook the opening itself: it starts again, like any read.
      continue;
    } catch (const Xapian::Error& e) {
      // A generation that compaction has just replaced is read from the next one.
      if (current_generation(dir) != current) continue;
      logging::warn(logging::targets::kIndexDirectory, "unreadable index read as empty",
                    {{"path", dir.string()}, {"error", e.get_description()}});
      reader.db_.reset();
      reader.recent_.reset();
      reader.compacted_.reset();
      return reader;
    }
  }
  return make_error("the index kept changing while it was opened");
}

Result<void> IndexReader::reopen() {
  if (!db_) return {};
  try {
    move_on();
    return {};
  } catch (const Xapian::Error& e) {
    return make_error(e.get_description());
  }
}

Result<std::optional<nlohmann::json>> IndexReader::extract_doc_given_id(const std::string& id) {
  if (!db_) return std::optional<nlohmann::json>();
  try {
    return on_latest([&]() -> std::optional<nlohmann::json> {
      if (!db_) return std::nullopt;  // the generation followed reads as empty
      const std::string term = id_term(id);
      for (auto it = db_->postlist_begin(term); it != db_->postlist_end(term); ++it) {
        const std::string data = db_->get_document(*it).get_data();
        // A hashed key may in theory be shared: only the exact id counts.
        if (stored_id(data) == id) return readable(stored_search_result(data));
      }
      return std::nullopt;
    });
  } catch (const Xapian::Error& e) {
    return make_error(e.get_description());
  } catch (const Unreadable& e) {
    return make_error(e.what);
  }
}

Result<nlohmann::json> IndexReader::search(const std::string& query, std::uint64_t limit) {
  nlohmann::json empty = nlohmann::json::array();
  if (limit == 0 || !db_) return empty;
  try {
    return on_latest([&]() -> nlohmann::json {
      nlohmann::json hits = nlohmann::json::array();
      if (!db_ || db_->get_doccount() == 0) return hits;
      Xapian::Query xq = to_xapian(build_query(query, {}, {}), *db_);
      if (xq.empty()) return hits;
      Xapian::Enquire enquire(*db_);
      enquire.set_query(xq);
      auto count = static_cast<Xapian::doccount>(std::min<std::uint64_t>(limit, db_->get_doccount()));
      Xapian::MSet mset = enquire.get_mset(0, count);
      for (auto it = mset.begin(); it != mset.end(); ++it) {
        hits.push_back(readable(stored_search_result(it.get_document().get_data())));
      }
      return hits;
    });
  } catch (const Xapian::Error& e) {
    return make_error(e.get_description());
  } catch (const Unreadable& e) {
    return make_error(e.what);
  }
}

Result<std::unique_ptr<SearchEngine>> SearchEngine::open(const fs::path& dir) {
  OSTREL_TRY(ensure_private_dir(dir));
  auto opened = OSTREL_TRY(open_writer(dir));
  try {
    // The writer holds the lock and has mended the pair: the reader opens at once.
    auto reader = IndexReader::open(dir);
    if (!reader) return std::move(reader).take_error();
    auto engine = std::make_unique<SearchEngine>(Key{}, std::move(opened.recent), std::move(opened.compacted), dir,
                                                 opened.generation, std::move(*reader));
    engine->length_totals_ = read_length_totals(engine->recent_);
    engine->written_ = parse_count(engine->recent_.get_metadata(std::string(kWrittenKey)));
    engine->mark_ = read_mark(engine->compacted_, kCompactedMarkKey);
    engine->next_docid_ = std::max(engine->compacted_.get_lastdocid(), engine->recent_.get_lastdocid()) + 1;
    engine->begin_transactions();
    return engine;
  } catch (const Xapian::Error& e) {
    return make_error("cannot open the index: " + e.get_description());
  } catch (const std::exception& e) {
    return make_error(std::string("cannot open the index: ") + e.what());
  }
}

SearchEngine::SearchEngine(Key, Xapian::WritableDatabase recent, Xapian::WritableDatabase compacted, fs::path dir,
                           Generation generation, IndexReader reader)
    : recent_(std::move(recent)),
      compacted_(std::move(compacted)),
      dir_(std::move(dir)),
      generation_(std::move(generation)),
      reader_(std::move(reader)),
      numbering_(recent_, compacted_) {}

SearchEngine::~SearchEngine() {
  for (auto* db : {&recent_, &compacted_}) {
    try {
      db->cancel_transaction();
    } catch (const Xapian::Error&) {
      // no transaction left open
    }
    try {
      db->close();
    } catch (const Xapian::Error&) {
    }
  }
}

void SearchEngine::begin_transactions() {
  // Unflushed: nothing reaches the disk before commit, so no reader sees
  // half of one.
  recent_.begin_transaction(true);
  compacted_.begin_transaction(true);
}

Result<std::optional<nlohmann::json>> SearchEngine::extract_doc_given_id(const std::string& id) {
  return reader_.extract_doc_given_id(id);
}

void SearchEngine::delete_term(const std::string& term) {
  // Each writer sees its own queued changes, so the lengths of queued
  // additions leave the totals along with them, and nothing twice.
  for (auto* db : {&recent_, &compacted_}) {
    std::vector<Xapian::docid> found;
    for (auto it = db->postlist_begin(term); it != db->postlist_end(term); ++it) {
      const FieldCounts lengths = decode_lengths(db->get_document(*it).get_value(kLengthsSlot));
      for (std::size_t k = 0; k < kFields.size(); ++k) length_totals_[k] -= lengths[k];
      found.push_back(*it);
    }
    if (found.empty()) continue;
    db->delete_document(term);
    if (db == &compacted_) removed_.insert(removed_.end(), found.begin(), found.end());
  }
}

Result<void> SearchEngine::delete_doc_given_id(const std::string& id) {
  try {
    delete_term(id_term(id));
    return {};
  } catch (const Xapian::Error& e) {
    return make_error(e.get_description());
  }
}

Result<std::size_t> SearchEngine::keep_only(const std::vector<std::string>& ids) {
  std::unordered_set<std::string> kept;
  kept.reserve(ids.size());
  for (const auto& id : ids) kept.insert(id_term(id));
  try {
    // The key terms of both databases, with the queued changes: every
    // document has exactly one, so a key not kept names documents to go.
    std::set<std::string> gone;
    for (auto* db : {&recent_, &compacted_}) {
      for (std::string_view prefix : kIdTermPrefixes) {
        for (auto it = db->allterms_begin(std::string(prefix)); it != db->allterms_end(std::string(prefix)); ++it) {
          if (!kept.contains(*it)) gone.insert(*it);
        }
      }
    }
    for (const auto& term : gone) delete_term(term);
    return gone.size();
  } catch (const Xapian::Error& e) {
    return make_error(e.get_description());
  }
}

Result<void> SearchEngine::add_document_from_struct(const TranscriptDocument& doc, std::ostream& out) {
  std::optional<PreparedDocument> prepared;
  try {
    prepared.emplace(prepare_document(doc));
  } catch (const Xapian::Error& e) {
    return make_error("cannot add the document: " + e.get_description());
  } catch (const std::exception& e) {
    return make_error(std::string("cannot add the document: ") + e.what());
  }
  return add_prepared(doc, std::move(*prepared), out);
}

Result<void> SearchEngine::add_prepared(const TranscriptDocument& doc, PreparedDocument prepared, std::ostream& out) {
  auto existing = extract_doc_given_id(doc.id_str);
  if (!existing) return make_error("Search error");
  if (!existing->has_value()) {
    out << logging::escaped_line("No existing doc '", doc.id_str, "'") << std::flush;
  } else {
    // JSON text: its control characters are escaped already.
    out << "Existing result " << json_text(**existing) << std::endl;
    out << logging::escaped_line("Deleting doc '", doc.id_str, "'") << std::flush;
    if (!delete_doc_given_id(doc.id_str)) return make_error("Error deleting existing doc!");
  }
  try {
    Xapian::Document& xdoc = prepared.xdoc;
    // Token numbers go by first appearance, so they are given here, in call order.
    std::vector<std::uint32_t> numbers, ids;
    for (std::size_t k = 0; k < kFields.size(); ++k) {
      const auto& tokens = prepared.tokens[k];
      if (tokens.empty()) continue;
      const FieldWords& words = prepared.words[k];
      // Each word numbered once, still in order of first appearance.
      numbers.assign(words.first.size(), 0);
      ids.clear();
      for (std::uint32_t w : words.word) {
        if (numbers[w] == 0) numbers[w] = numbering_.number(tokens[words.first[w]].text, words.hashes[w]);
        ids.push_back(numbers[w]);
      }
      xdoc.add_value(kFields[k].forward_slot, encode_forward(tokens, ids));
    }
    xdoc.add_value(kLengthsSlot, encode_lengths(prepared.lengths));
    // Ids above all the compacted database's: the combined order (and so
    // the order of equal scores) is the order of addition, and compaction
    // merges the two without renumbering.
    recent_.replace_document(next_docid_, xdoc);
    ++next_docid_;
    ++written_;
    ++written_here_;
    for (std::size_t k = 0; k < kFields.size(); ++k) length_totals_[k] += prepared.lengths[k];
    return {};
  } catch (const Xapian::Error& e) {
    return make_error("cannot add the document: " + e.get_description());
  }
}

Result<void> SearchEngine::commit() {
  const bool removals = !removed_.empty();
  try {
    recent_.set_metadata(std::string(kLengthTotalsKey), encode_totals(length_totals_));
    recent_.set_metadata(std::string(kWrittenKey), std::to_string(written_));
    numbering_.save();
    // The recent database commits first, naming the mark the compacted one
    // reaches with its removals: a reader waits for that pair.
    recent_.set_metadata(std::string(kExpectedMarkKey), std::to_string(mark_ + (removals ? 1 : 0)));
    recent_.set_metadata(std::string(kPendingRemovalsKey), removals ? encode_docids(removed_) : std::string());
    recent_.commit_transaction();
    numbering_.committed();
    if (removals) {
      compacted_.set_metadata(std::string(kCompactedMarkKey), std::to_string(mark_ + 1));
      compacted_.commit_transaction();
      ++mark_;
      removed_.clear();
    } else {
      compacted_.cancel_transaction();
    }
    begin_transactions();
  } catch (const Xapian::Error& e) {
    return make_error("cannot commit the index: " + e.get_description());
  }
  logging::debug(logging::targets::kSegmentUpdater, "index committed",
                 {{"documents", std::to_string(recent_.get_doccount() + compacted_.get_doccount())}});
  return reader_.reopen();
}

Result<nlohmann::json> SearchEngine::search(const std::string& query, std::uint64_t limit) {
  OSTREL_TRY(reader_.reopen());
  return reader_.search(query, limit);
}

Result<bool> SearchEngine::compact_if_grown(const CompactionPolicy& policy) {
  std::uint64_t compacted_docs = 0;
  try {
    compacted_docs = parse_count(compacted_.get_metadata(std::string(kCompactedDocsKey)));
    // Nothing is left in them after a commit.
    recent_.cancel_transaction();
    compacted_.cancel_transaction();
  } catch (const Xapian::Error&) {
  }
  auto release = [&] {
    recent_.close();
    compacted_.close();
  };
  const bool due = written_ >= policy.min_documents &&
                   (written_ >= policy.share * static_cast<double>(compacted_docs) || written_here_ >= policy.large_call);
  if (!due) {
    release();
    return false;
  }
  // The writer's locks are held throughout, so no commit can slip in
  // between the copy and the switch.
  const std::uint64_t next = unused_generation(dir_);
  const Generation fresh{next, generation_path(dir_, next), recent_path(dir_, next)};
  std::error_code ignored;
  TokenNumbering::Revision merged_at, recent_at;
  try {
    Xapian::Database both(generation_.path.string(), Xapian::DB_BACKEND_GLASS);
    both.add_database(Xapian::Database(generation_.recent.string(), Xapian::DB_BACKEND_GLASS));
    // The recent database's ids are all above the compacted one's.
    both.compact(fresh.path.string(), Xapian::DBCOMPACT_NO_RENUMBER);
    const std::string totals = encode_totals(length_totals_);
    const std::string next_token = std::to_string(std::max(parse_count(recent_.get_metadata(std::string(kNextTokenKey))),
                                                           parse_count(compacted_.get_metadata(std::string(kNextTokenKey)))));
    {
      // Both databases' keys were merged, the compacted one's first: the
      // index-wide figures are set anew, the commit marks start again.
      Xapian::WritableDatabase merged(fresh.path.string(), Xapian::DB_OPEN | Xapian::DB_BACKEND_GLASS);
      merged.set_metadata(std::string(kLengthTotalsKey), totals);
      merged.set_metadata(std::string(kNextTokenKey), next_token);
      merged.set_metadata(std::string(kWrittenKey), "0");
      merged.set_metadata(std::string(kCompactedDocsKey), std::to_string(merged.get_doccount()));
      for (std::string_view key : {kCompactedMarkKey, kExpectedMarkKey, kPendingRemovalsKey}) {
        merged.set_metadata(std::string(key), std::string());
      }
      merged.commit();
      merged_at = TokenNumbering::Revision::of(merged);
      merged.close();
    }
    Xapian::WritableDatabase recent(fresh.recent.string(), Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_BACKEND_GLASS);
    recent.set_metadata(std::string(kSchemaKey), std::string(kSchemaVersion));
    recent.set_metadata(std::string(kLengthTotalsKey), totals);
    recent.commit();
    recent_at = TokenNumbering::Revision::of(recent);
    recent.close();
  } catch (const Xapian::Error& e) {
    fs::remove_all(fresh.path, ignored);
    fs::remove_all(fresh.recent, ignored);
    release();
    return make_error("cannot compact the index: " + e.get_description());
  }
  auto switched = switch_generation(dir_, next);
  release();
  if (!switched) {
    fs::remove_all(fresh.path, ignored);
    fs::remove_all(fresh.recent, ignored);
    return make_error("cannot compact the index: " + switched.error());
  }
  numbering_.compacted_into(std::move(recent_at), std::move(merged_at));
  // Readers that opened the old generation keep its files until they close them.
  remove_all_but(dir_, next);
  logging::debug(logging::targets::kSegmentUpdater, "index compacted", {{"generation", std::to_string(next)}});
  return true;
}

}  // namespace ostrel::search
