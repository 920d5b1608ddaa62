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

std::uint32_t parse(const std::string& text) { return parse_unsigned<std::uint32_t>(text).value_or(0); }

// The numbers one database held at one revision, left by the writer that
// committed it.
template <class Map>
struct Kept {
  std::mutex mutex;
  std::string uuid;
  Xapian::rev revision = 0;
  Map numbers;
};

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
  next_ = std::max<std::uint32_t>({1, parse(writer_.get_metadata(std::string(kNextTokenKey))),
                                   parse(older_.get_metadata(std::string(kNextTokenKey)))});
  auto& k = kept<decltype(known_)>();
  std::lock_guard lock(k.mutex);
  if (!k.uuid.empty() && k.uuid == writer_.get_uuid() && k.revision == writer_.get_revision()) {
    known_ = std::move(k.numbers);
  }
  k.uuid.clear();
  k.numbers.clear();
}

TokenNumbering::~TokenNumbering() {
  if (!clean_) return;
  auto& k = kept<decltype(known_)>();
  std::lock_guard lock(k.mutex);
  k.uuid = std::move(uuid_);
  k.revision = clean_at_;
  k.numbers = std::move(known_);
}

void TokenNumbering::committed() {
  uuid_ = writer_.get_uuid();
  clean_at_ = writer_.get_revision();
  clean_ = true;
}

std::uint32_t TokenNumbering::number(std::string_view token) {
  if (auto it = known_.find(token); it != known_.end()) return it->second;
  std::uint32_t n = token_number(writer_, token);
  if (n == 0) {
    n = token_number(older_, token);
    if (n == 0) {
      n = next_++;
      changed_ = true;
    }
    writer_.set_metadata(key_of(token), std::to_string(n));
  }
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
