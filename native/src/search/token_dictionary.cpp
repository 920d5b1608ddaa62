/*
 * Gives each token a lasting number, stored as index metadata under a prefixed key, and carries
 * the numbers already looked up from one writer session to the next. TokenNumbering::number looks
 * first in known_, then in carried_, then in the writer's and the older database's metadata, and
 * only then hands out next_. The destructor leaves its maps in a process-wide Kept slot tagged
 * with a database uuid and revision. The next constructor takes them only if its databases still
 * stand exactly there, so any intervening commit discards them.
 */
#include "search/token_dictionary.hpp"

#include <algorithm>

#include "base/number_text.hpp"

namespace ostrel::search {
namespace {

constexpr std::string_view kTokenPrefix = "ostrel:token:";

std::string key_of(std::string_view token) {
  std::string key(kTokenPrefix);
  key.append(token);
  return key;
}

// Missing or unparsable metadata reads as 0, the value meaning no number yet.
std::uint32_t parse(const std::string& text) { return parse_unsigned<std::uint32_t>(text).value_or(0); }

// The numbers one database held at one revision, left by the writer that
// committed it; or, after a compaction, those the next generation's two
// databases hold at their first revision, none of them yet in the recent one.
template <class Map>
struct Kept {
  std::mutex mutex;
  std::string uuid;
  Xapian::rev revision = 0;
  Map known;
  Map carried;
  bool compacted = false;
  std::string older_uuid;
  Xapian::rev older_revision = 0;
};

// There is one slot per map type, shared by every TokenNumbering in the process and guarded by its
// mutex.
template <class Map>
Kept<Map>& kept() {
  static Kept<Map> k;
  return k;
}

}  // namespace

std::uint32_t token_number(const Xapian::Database& db, std::string_view token) {
  return parse(db.get_metadata(key_of(token)));
}

TokenNumbering::TokenNumbering(Xapian::WritableDatabase& writer, const Xapian::Database& older)
    : writer_(writer), older_(older) {
  // Starting at the larger of both databases' counters, and at least 1, keeps 0 free to mean
  // unknown.
  next_ = std::max<std::uint32_t>({1, parse(writer_.get_metadata(std::string(kNextTokenKey))),
                                   parse(older_.get_metadata(std::string(kNextTokenKey)))});
  auto& k = kept<Numbers>();
  std::lock_guard lock(k.mutex);
  // The cache is taken only if it was left at this database's current revision. After a
  // compaction, only the carried numbers are taken, and only if older_ is the compacted database
  // that was recorded.
  if (!k.uuid.empty() && k.uuid == writer_.get_uuid() && k.revision == writer_.get_revision()) {
    if (!k.compacted) {
      known_ = std::move(k.known);
      carried_ = std::move(k.carried);
    } else if (k.older_uuid == older_.get_uuid() && k.older_revision == older_.get_revision()) {
      carried_ = std::move(k.carried);
    }
  }
  // The slot is emptied whether or not it matched, so a cache is never handed to two writers.
  k.uuid.clear();
  k.known.clear();
  k.carried.clear();
}

TokenNumbering::~TokenNumbering() {
  // A writer that has numbered tokens since its last commit, or has never committed, leaves
  // nothing behind.
  if (!clean_) return;
  auto& k = kept<Numbers>();
  std::lock_guard lock(k.mutex);
  if (compacted_into_) {
    // Every number known is in the merged database now, none in the fresh recent one.
    carried_.merge(known_);
    k.uuid = std::move(compacted_into_->first.uuid);
    k.revision = compacted_into_->first.revision;
    k.older_uuid = std::move(compacted_into_->second.uuid);
    k.older_revision = compacted_into_->second.revision;
    k.compacted = true;
    k.known.clear();
  } else {
    k.uuid = std::move(uuid_);
    k.revision = clean_at_;
    k.compacted = false;
    k.known = std::move(known_);
  }
  k.carried = std::move(carried_);
}

void TokenNumbering::committed() {
  uuid_ = writer_.get_uuid();
  clean_at_ = writer_.get_revision();
  clean_ = true;
}

void TokenNumbering::compacted_into(Revision recent, Revision compacted) {
  if (!clean_) return;
  compacted_into_.emplace(std::move(recent), std::move(compacted));
}

std::uint32_t TokenNumbering::number(std::string_view token, std::size_t hash) {
  const Hashed key{token, hash};
  if (auto it = known_.find(key); it != known_.end()) return it->second;
  std::uint32_t n = 0;
  if (auto it = carried_.find(key); it != carried_.end()) {
    n = it->second;
    // A carried number is already held by older_ but not by this database, so it is copied into
    // the writer's metadata.
    writer_.set_metadata(key_of(token), std::to_string(n));
  } else if (n = token_number(writer_, token); n == 0) {
    n = token_number(older_, token);
    if (n == 0) {
      n = next_++;
      changed_ = true;
    }
    writer_.set_metadata(key_of(token), std::to_string(n));
  }
  // The map owns a copy of the token; lookups by Hashed reuse the precomputed hash and build no
  // string.
  known_.emplace(std::string(token), n);
  clean_ = false;
  return n;
}

void TokenNumbering::save() {
  if (!changed_) return;
  writer_.set_metadata(std::string(kNextTokenKey), std::to_string(next_));
  changed_ = false;
}

}  // namespace ostrel::search
