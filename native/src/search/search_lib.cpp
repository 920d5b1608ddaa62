#include "search/search_lib.hpp"

#include <algorithm>
#include <limits>
#include <ostream>

#include "logging/console_layer.hpp"
#include "logging/targets.hpp"
#include "logging/tracing.hpp"
#include "search/analyzer.hpp"
#include "search/field_stats.hpp"
#include "search/forward_index.hpp"
#include "search/id_term.hpp"
#include "search/index_dir.hpp"
#include "search/query.hpp"
#include "search/schema.hpp"
#include "search/xapian_query.hpp"

namespace ostrel::search {
namespace fs = std::filesystem;

namespace {

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One line of the index's report. The text comes from the page: its control
// characters are escaped, so it can never start a line of its own.
std::string escaped_line(std::string_view before, std::string_view text, std::string_view after) {
  std::string line(before);
  logging::append_escaped(line, text);
  line.append(after);
  line += '\n';
  return line;
}

// Opens the writer; an index that cannot be opened is replaced, but a held
// lock is never overridden.
Result<Xapian::WritableDatabase> open_writer(const fs::path& dir) {
  try {
    return Xapian::WritableDatabase(dir.string(), Xapian::DB_CREATE_OR_OPEN | Xapian::DB_BACKEND_GLASS);
  } catch (const Xapian::DatabaseLockError& e) {
    return make_error("the index is in use by another writer: " + e.get_msg());
  } catch (const Xapian::Error& e) {
    logging::warn(logging::targets::kIndexDirectory, "unreadable index recreated",
                  {{"path", dir.string()}, {"error", e.get_description()}});
  }
  try {
    return Xapian::WritableDatabase(dir.string(), Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_BACKEND_GLASS);
  } catch (const Xapian::Error& e) {
    return make_error("cannot create the index: " + e.get_description());
  }
}

// An index written with another field layout cannot serve these queries;
// being a cache, it is recreated empty.
Result<Xapian::WritableDatabase> with_current_schema(Xapian::WritableDatabase writer, const fs::path& dir) {
  std::string schema = writer.get_metadata(std::string(kSchemaKey));
  if (schema == kSchemaVersion) return writer;
  if (!schema.empty() || writer.get_doccount() != 0) {
    logging::warn(logging::targets::kIndexDirectory, "index of another layout recreated",
                  {{"path", dir.string()}, {"schema", schema}});
    writer.close();
    writer = Xapian::WritableDatabase(dir.string(), Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_BACKEND_GLASS);
  }
  writer.set_metadata(std::string(kSchemaKey), std::string(kSchemaVersion));
  writer.commit();
  return writer;
}

}  // namespace

Result<std::unique_ptr<SearchEngine>> SearchEngine::open(const fs::path& dir) {
  OSTREL_TRY(ensure_private_dir(dir));
  auto writer = OSTREL_TRY(open_writer(dir));
  try {
    auto current = OSTREL_TRY(with_current_schema(std::move(writer), dir));
    auto engine = std::make_unique<SearchEngine>(Key{}, std::move(current), dir);
    for (std::size_t k = 0; k < kFields.size(); ++k) {
      if (kFields[k].indexing != Indexing::Text) continue;
      std::string total = engine->writer_.get_metadata(length_total_key(kFields[k].name));
      engine->length_totals_[k] = total.empty() ? 0 : std::stoll(total);
    }
    engine->writer_.begin_transaction(true);
    OSTREL_TRY(engine->refresh_reader());
    return engine;
  } catch (const Xapian::Error& e) {
    return make_error("cannot open the index: " + e.get_description());
  } catch (const std::exception& e) {
    return make_error(std::string("cannot open the index: ") + e.what());
  }
}

SearchEngine::SearchEngine(Key, Xapian::WritableDatabase writer, fs::path dir)
    : writer_(std::move(writer)), dir_(std::move(dir)) {}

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

Result<void> SearchEngine::refresh_reader() {
  try {
    if (reader_) {
      reader_->reopen();
    } else {
      reader_.emplace(dir_.string());
    }
    return {};
  } catch (const Xapian::Error& e) {
    return make_error(e.get_description());
  }
}

Result<std::optional<nlohmann::json>> SearchEngine::extract_doc_given_id(const std::string& id) {
  try {
    const std::string term = id_term(id);
    for (auto it = reader_->postlist_begin(term); it != reader_->postlist_end(term); ++it) {
      auto stored = nlohmann::json::parse(reader_->get_document(*it).get_data());
      // A hashed key may in theory be shared: only the exact id counts.
      if (stored.contains("id") && stored["id"].is_array() && !stored["id"].empty() && stored["id"][0] == id) {
        return std::optional<nlohmann::json>(std::move(stored));
      }
    }
    return std::optional<nlohmann::json>();
  } catch (const Xapian::Error& e) {
    return make_error(e.get_description());
  } catch (const nlohmann::json::exception& e) {
    return make_error(std::string("unreadable stored document: ") + e.what());
  }
}

Result<void> SearchEngine::delete_doc_given_id(const std::string& id) {
  try {
    const std::string term = id_term(id);
    // The writer sees its own queued additions, so their lengths leave the
    // totals along with them.
    for (auto it = writer_.postlist_begin(term); it != writer_.postlist_end(term); ++it) {
      Xapian::Document doc = writer_.get_document(*it);
      for (std::size_t k = 0; k < kFields.size(); ++k) {
        if (kFields[k].indexing == Indexing::Text) length_totals_[k] -= decode_length(doc.get_value(kFields[k].length_slot));
      }
    }
    writer_.delete_document(term);
    return {};
  } catch (const Xapian::Error& e) {
    return make_error(e.get_description());
  }
}

Result<void> SearchEngine::add_document_from_struct(const TranscriptDocument& doc, std::ostream& out) {
  auto existing = extract_doc_given_id(doc.id_str);
  if (!existing) return make_error("Search error");
  if (!existing->has_value()) {
    out << escaped_line("No existing doc '", doc.id_str, "'") << std::flush;
  } else {
    // JSON text: its control characters are escaped already.
    out << "Existing result " << json_text(**existing) << std::endl;
    out << escaped_line("Deleting doc '", doc.id_str, "'") << std::flush;
    if (!delete_doc_given_id(doc.id_str)) return make_error("Error deleting existing doc!");
  }
  try {
    Xapian::Document xdoc;
    xdoc.set_data(json_text(to_search_result(doc)));
    xdoc.add_boolean_term(id_term(doc.id_str));
    auto values = doc.values();
    std::array<std::int64_t, 11> lengths{};
    for (std::size_t k = 0; k < kFields.size(); ++k) {
      const FieldSpec& field = kFields[k];
      if (field.indexing != Indexing::Text) continue;
      auto tokens = analyze_default(*values[k]);
      for (const auto& token : tokens) xdoc.add_term(field_term(field, token.text));
      xdoc.add_value(field.length_slot, encode_length(static_cast<std::uint32_t>(tokens.size())));
      xdoc.add_value(field.forward_slot, encode_forward(tokens));
      lengths[k] = static_cast<std::int64_t>(tokens.size());
    }
    writer_.add_document(xdoc);
    for (std::size_t k = 0; k < kFields.size(); ++k) length_totals_[k] += lengths[k];
    return {};
  } catch (const Xapian::Error& e) {
    return make_error("cannot add the document: " + e.get_description());
  }
}

Result<void> SearchEngine::commit() {
  try {
    for (std::size_t k = 0; k < kFields.size(); ++k) {
      if (kFields[k].indexing != Indexing::Text) continue;
      writer_.set_metadata(length_total_key(kFields[k].name), std::to_string(std::max<std::int64_t>(0, length_totals_[k])));
    }
    writer_.commit_transaction();
    writer_.begin_transaction(true);
  } catch (const Xapian::Error& e) {
    return make_error("cannot commit the index: " + e.get_description());
  }
  logging::debug(logging::targets::kSegmentUpdater, "index committed",
                 {{"documents", std::to_string(writer_.get_doccount())}});
  return refresh_reader();
}

Result<nlohmann::json> SearchEngine::search(const std::string& query, std::uint64_t limit) {
  nlohmann::json hits = nlohmann::json::array();
  if (limit == 0) return hits;
  OSTREL_TRY(refresh_reader());
  try {
    if (reader_->get_doccount() == 0) return hits;
    Xapian::Query xq = to_xapian(build_query(query, {}, {}), *reader_);
    if (xq.empty()) return hits;
    Xapian::Enquire enquire(*reader_);
    enquire.set_query(xq);
    auto count = static_cast<Xapian::doccount>(std::min<std::uint64_t>(limit, reader_->get_doccount()));
    Xapian::MSet mset = enquire.get_mset(0, count);
    for (auto it = mset.begin(); it != mset.end(); ++it) {
      hits.push_back(nlohmann::json::parse(it.get_document().get_data()));
    }
    return hits;
  } catch (const Xapian::Error& e) {
    return make_error(e.get_description());
  } catch (const nlohmann::json::exception& e) {
    return make_error(std::string("unreadable stored document: ") + e.what());
  }
}

}  // namespace ostrel::search
