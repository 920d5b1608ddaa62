#include "search/id_term.hpp"

#include <cstdint>
#include <cstdio>

namespace ostrel::search {
namespace {

constexpr std::string_view kIdPrefix = kIdTermPrefixes[0];
constexpr std::string_view kHashedIdPrefix = kIdTermPrefixes[1];  // never a prefix of "Q"+id

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t basis) {
  std::uint64_t h = basis;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

std::string id_term(std::string_view id) {
  if (kIdPrefix.size() + id.size() <= kMaxTermBytes) {
    std::string term(kIdPrefix);
    term.append(id);
    return term;
  }
  // Two independent 64-bit hashes and the length: 128+ bits for ids that are
  // the user's own paths, not adversarial input.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%016llx%016llx%zx",
                static_cast<unsigned long long>(fnv1a(id, 0xcbf29ce484222325ULL)),
                static_cast<unsigned long long>(fnv1a(id, 0x84222325cbf29ce4ULL)), id.size());
  std::string term(kHashedIdPrefix);
  term.append(buf);
  return term;
}

}  // namespace ostrel::search
