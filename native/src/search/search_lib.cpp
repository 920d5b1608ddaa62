#include "search/search_lib.hpp"

#include <algorithm>
#include <limits>
#include <ostream>

#include "base/number_text.hpp"
#include "logging/console_layer.hpp"
#include "logging/targets.hpp"
#include "logging/tracing.hpp"
#include "search/analyzer.hpp"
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

// A fresh, empty generation with the current schema.
Result<Xapian::WritableDatabase> create_generation(const fs::path& dir, std::uint64_t number) {
  const fs::path path = generation_path(dir, number);
  try {
    Xapian::WritableDatabase writer(path.string(), Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_BACKEND_GLASS);
    writer.set_metadata(std::string(kSchemaKey), std::string(kSchemaVersion));
    writer.commit();
    return writer;
  } catch (const Xapian::DatabaseLockError& e) {
    return in_use(e);
  } catch (const Xapian::Error& e) {
    return make_error("cannot create the index: " + e.get_description());
  }
}

struct OpenedWriter {
  Xapian::WritableDatabase writer;
  Generation generation;
};

// Opens the writer of the current generation. An index that cannot be read,
// or one of another layout, is replaced by a fresh generation (it is a cache
// the interface refills); a held lock is never overridden.
Result<OpenedWriter> open_writer(const fs::path& dir) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto current = current_generation(dir);
    if (!current) {
      std::error_code ec;
      if (!fs::is_empty(dir, ec)) {
        logging::warn(logging::targets::kIndexDirectory, "index of another layout recreated", {{"path", dir.string()}});
      }
      remove_all_but(dir, std::nullopt);
      const std::uint64_t first = unused_generation(dir);
      auto writer = OSTREL_TRY(create_generation(dir, first));
      OSTREL_TRY(switch_generation(dir, first));
      return OpenedWriter{std::move(writer), Generation{first, generation_path(dir, first)}};
    }
    std::optional<Xapian::WritableDatabase> writer;
    try {
      writer.emplace(current->path.string(), Xapian::DB_OPEN | Xapian::DB_BACKEND_GLASS);
      // Compaction may have moved the stub on while this waited for the lock.
      if (current_generation(dir) != current) {
        writer->close();
        continue;
      }
      if (writer->get_metadata(std::string(kSchemaKey)) == kSchemaVersion) {
        return OpenedWriter{std::move(*writer), *current};
      }
      logging::warn(logging::targets::kIndexDirectory, "index of another layout recreated",
                    {{"path", dir.string()}, {"schema", writer->get_metadata(std::string(kSchemaKey))}});
    } catch (const Xapian::DatabaseLockError& e) {
      return in_use(e);
    } catch (const Xapian::Error& e) {
      // A generation that compaction has just replaced is opened from the next one.
      if (current_generation(dir) != current) continue;
      logging::warn(logging::targets::kIndexDirectory, "unreadable index recreated",
                    {{"path", dir.string()}, {"error", e.get_description()}});
    }
    const std::uint64_t next = unused_generation(dir);
    auto fresh = OSTREL_TRY(create_generation(dir, next));
    OSTREL_TRY(switch_generation(dir, next));
    if (writer) writer->close();
    remove_all_but(dir, next);
    return OpenedWriter{std::move(fresh), Generation{next, generation_path(dir, next)}};
  }
  return make_error("the index kept changing while it was opened");
}

// Documents written since the last compaction, and the count right after it.
constexpr std::string_view kWrittenKey = "ostrel:written";
constexpr std::string_view kCompactedDocsKey = "ostrel:compacted-docs";

std::uint64_t parse_count(const std::string& text) { return parse_unsigned<std::uint64_t>(text).value_or(0); }

struct Unreadable {
  std::string what;
};

nlohmann::json readable(Result<nlohmann::json> stored) {
  if (!stored) throw Unreadable{stored.error()};
  return std::move(stored).value();
}

// Runs a read, starting again from the latest commit when a writer's
// commits overtook it (Xapian keeps only the last two revisions readable).
template <class F>
auto with_retries(Xapian::Database& db, F&& read) -> decltype(read()) {
  for (int attempt = 0;; ++attempt) {
    try {
      return read();
    } catch (const Xapian::DatabaseModifiedError&) {
      if (attempt == 3) throw;
      db.reopen();
    }
  }
}

}  // namespace

Result<IndexReader> IndexReader::open(const fs::path& dir) {
  IndexReader reader;
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto current = current_generation(dir);
    if (!current) return reader;
    reader.generation_ = current;
    try {
      Xapian::Database db(current->path.string(), Xapian::DB_BACKEND_GLASS);
      const std::string schema = with_retries(db, [&] { return db.get_metadata(std::string(kSchemaKey)); });
      if (schema == kSchemaVersion) reader.db_ = std::move(db);
      return reader;
    } catch (const Xapian::DatabaseModifiedError&) {
      // Commits overtook the opening itself: it starts again, like any read.
      continue;
    } catch (const Xapian::Error& e) {
      // A generation that compaction has just replaced is read from the next one.
      if (current_generation(dir) != current) continue;
      logging::warn(logging::targets::kIndexDirectory, "unreadable index read as empty",
                    {{"path", dir.string()}, {"error", e.get_description()}});
      return reader;
    }
  }
  return make_error("the index kept changing while it was opened");
}

Result<void> IndexReader::reopen() {
  if (!db_) return {};
  try {
    db_->reopen();
    return {};
  } catch (const Xapian::Error& e) {
    return make_error(e.get_description());
  }
}

Result<std::optional<nlohmann::json>> IndexReader::extract_doc_given_id(const std::string& id) {
  if (!db_) return std::optional<nlohmann::json>();
  try {
    return with_retries(*db_, [&]() -> std::optional<nlohmann::json> {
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
    return with_retries(*db_, [&]() -> nlohmann::json {
      nlohmann::json hits = nlohmann::json::array();
      if (db_->get_doccount() == 0) return hits;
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
    IndexReader reader;
    reader.db_.emplace(opened.generation.path.string(), Xapian::DB_BACKEND_GLASS);
    auto engine =
        std::make_unique<SearchEngine>(Key{}, std::move(opened.writer), dir, opened.generation, std::move(reader));
    engine->length_totals_ = read_length_totals(engine->writer_);
    engine->written_ = parse_count(engine->writer_.get_metadata(std::string(kWrittenKey)));
    engine->writer_.begin_transaction(true);
    return engine;
  } catch (const Xapian::Error& e) {
    return make_error("cannot open the index: " + e.get_description());
  } catch (const std::exception& e) {
    return make_error(std::string("cannot open the index: ") + e.what());
  }
}

SearchEngine::SearchEngine(Key, Xapian::WritableDatabase writer, fs::path dir, Generation generation,
                           IndexReader reader)
    : writer_(std::move(writer)),
      dir_(std::move(dir)),
      generation_(std::move(generation)),
      reader_(std::move(reader)),
      numbering_(writer_) {}

SearchEngine::~SearchEngine() {
  try {
    writer_.cancel_transaction();
  } catch (const Xapian::Error&) {
    // no transaction left open
  }
  try {
    writer_.close();
  } catch (const Xapian::Error&) {
  }
}

Result<std::optional<nlohmann::json>> SearchEngine::extract_doc_given_id(const std::string& id) {
  return reader_.extract_doc_given_id(id);
}

Result<void> SearchEngine::delete_doc_given_id(const std::string& id) {
  try {
    const std::string term = id_term(id);
    // The writer sees its own queued additions, so their lengths leave the
    // totals along with them.
    for (auto it = writer_.postlist_begin(term); it != writer_.postlist_end(term); ++it) {
      const FieldCounts lengths = decode_lengths(writer_.get_document(*it).get_value(kLengthsSlot));
      for (std::size_t k = 0; k < kFields.size(); ++k) length_totals_[k] -= lengths[k];
    }
    writer_.delete_document(term);
    return {};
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
    std::vector<std::uint32_t> ids;
    for (std::size_t k = 0; k < kFields.size(); ++k) {
      const auto& tokens = prepared.tokens[k];
      if (tokens.empty()) continue;
      ids.clear();
      for (const auto& token : tokens) ids.push_back(numbering_.number(token.text));
      xdoc.add_value(kFields[k].forward_slot, encode_forward(tokens, ids));
    }
    xdoc.add_value(kLengthsSlot, encode_lengths(prepared.lengths));
    writer_.add_document(xdoc);
    ++written_;
    ++written_here_;
    for (std::size_t k = 0; k < kFields.size(); ++k) length_totals_[k] += prepared.lengths[k];
    return {};
  } catch (const Xapian::Error& e) {
    return make_error("cannot add the document: " + e.get_description());
  }
}

Result<void> SearchEngine::commit() {
  try {
    writer_.set_metadata(std::string(kLengthTotalsKey), encode_totals(length_totals_));
    writer_.set_metadata(std::string(kWrittenKey), std::to_string(written_));
    numbering_.save();
    writer_.commit_transaction();
    writer_.begin_transaction(true);
  } catch (const Xapian::Error& e) {
    return make_error("cannot commit the index: " + e.get_description());
  }
  logging::debug(logging::targets::kSegmentUpdater, "index committed",
                 {{"documents", std::to_string(writer_.get_doccount())}});
  return reader_.reopen();
}

Result<nlohmann::json> SearchEngine::search(const std::string& query, std::uint64_t limit) {
  OSTREL_TRY(reader_.reopen());
  return reader_.search(query, limit);
}

Result<bool> SearchEngine::compact_if_grown(const CompactionPolicy& policy) {
  std::uint64_t compacted_docs = 0;
  try {
    compacted_docs = parse_count(writer_.get_metadata(std::string(kCompactedDocsKey)));
    writer_.cancel_transaction();  // nothing is left in it after a commit
  } catch (const Xapian::Error&) {
  }
  const bool due = written_ >= policy.min_documents &&
                   (written_ >= policy.share * static_cast<double>(compacted_docs) || written_here_ >= policy.large_call);
  if (!due) {
    writer_.close();
    return false;
  }
  // The writer's lock is held throughout, so no commit can slip in between
  // the copy and the switch.
  const std::uint64_t next = unused_generation(dir_);
  const fs::path path = generation_path(dir_, next);
  std::error_code ignored;
  try {
    Xapian::Database(generation_.path.string()).compact(path.string(), Xapian::DBCOMPACT_NO_RENUMBER);
    Xapian::WritableDatabase fresh(path.string(), Xapian::DB_OPEN | Xapian::DB_BACKEND_GLASS);
    fresh.set_metadata(std::string(kWrittenKey), "0");
    fresh.set_metadata(std::string(kCompactedDocsKey), std::to_string(fresh.get_doccount()));
    fresh.commit();
    fresh.close();
  } catch (const Xapian::Error& e) {
    fs::remove_all(path, ignored);
    writer_.close();
    return make_error("cannot compact the index: " + e.get_description());
  }
  auto switched = switch_generation(dir_, next);
  writer_.close();
  if (!switched) {
    fs::remove_all(path, ignored);
    return make_error("cannot compact the index: " + switched.error());
  }
  // Readers that opened the old generation keep its files until they close them.
  remove_all_but(dir_, next);
  logging::debug(logging::targets::kSegmentUpdater, "index compacted", {{"generation", std::to_string(next)}});
  return true;
}

}  // namespace ostrel::search
