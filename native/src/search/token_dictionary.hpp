#pragma once
// The index's token dictionary: every token any text field ever held gets a
// number, 1, 2, 3, ... in order of first appearance, kept in the index's
// metadata. The stored token sequences (forward_index) are written in these
// numbers, so a document no longer carries a dictionary of its own. Each
// database of a generation holds the numbers of every token its own
// documents hold, so a reader of either finds them there.
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <string>
#include <string_view>

#include <xapian.h>

namespace ostrel::search {

// The first number not yet given.
inline constexpr std::string_view kNextTokenKey = "ostrel:next-token";

// The number of `token`, or 0 when the index has never held it.
std::uint32_t token_number(const Xapian::Database& db, std::string_view token);

// Numbers tokens for one writer. New numbers are queued with the writer's
// other work, so they become durable with its commit or vanish with it.
// Numbers already given in `older` (the generation's compacted database)
// are kept, and copied into the writer's database on first use.
class TokenNumbering {
 public:
  TokenNumbering(Xapian::WritableDatabase& writer, const Xapian::Database& older);
  // What a writer knew at its last commit is kept for the next writer of
  // the same database (a call's worth of lookups), as long as nothing
  // else was committed to it in between.
  ~TokenNumbering();
  TokenNumbering(const TokenNumbering&) = delete;
  TokenNumbering& operator=(const TokenNumbering&) = delete;
  std::uint32_t number(std::string_view token);
  // Queues the next free number; call before each commit.
  void save();
  // Call after each commit of the writer.
  void committed();

 private:
  Xapian::WritableDatabase& writer_;
  Xapian::Database older_;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> known_;
  std::uint32_t next_ = 1;
  bool changed_ = false;
  // The writer's database and revision when known_ last matched its commit.
  std::string uuid_;
  Xapian::rev clean_at_ = 0;
  bool clean_ = false;
};

}  // namespace ostrel::search
