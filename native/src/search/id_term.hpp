#pragma once
// The key term of a document id. Xapian refuses terms over 245 bytes, and a
// recording path can be longer: such ids are keyed by a hash, while the full
// id stays in the stored document and is compared on every lookup.
#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::search {

inline constexpr std::size_t kMaxTermBytes = 245;
// Every key term begins with one of these, and no other term of the index
// does (a field's terms are lower-case tokens).
inline constexpr std::string_view kIdTermPrefixes[] = {"Q", "XQH"};

std::string id_term(std::string_view id);

}  // namespace ostrel::search
