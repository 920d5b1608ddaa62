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
#include <optional>
#include <utility>
#include <unordered_map>
#include <string>
#include <string_view>

#include <xapian.h>

namespace ostrel::search {

// The first number not yet given.
inline constexpr std::string_view kNextTokenKey = "ostrel:next-token";

// The number of `token`, or 0 when the index has never held it.
std::uint32_t token_number(const Xapian::Database& db, std::string_view token);

// The hash TokenNumbering finds a token by; worked out ahead, off the writer.
inline std::size_t token_hash(std::string_view token) { return std::hash<std::string_view>{}(token); }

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
  std::uint32_t number(std::string_view token) { return number(token, token_hash(token)); }
  // The same with the token's token_hash.
  std::uint32_t number(std::string_view token, std::size_t hash);
  // Queues the next free number; call before each commit.
  void save();
  // Call after each commit of the writer.
  void committed();
  // A database as committed.
  struct Revision {
    std::string uuid;
    Xapian::rev revision = 0;
    static Revision of(const Xapian::Database& db) { return {db.get_uuid(), db.get_revision()}; }
    bool operator==(const Revision&) const = default;
  };
  // Call once the committed index was compacted into a new generation of
  // these two databases, as they stand: the numbers known so far hold
  // there too, and the next writer of that generation starts with them
  // (copying each into its own database on first use, as from `older`).
  void compacted_into(Revision recent, Revision compacted);

 private:
  Xapian::WritableDatabase& writer_;
  Xapian::Database older_;
  struct Hashed {
    std::string_view text;
    std::size_t hash;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return token_hash(s); }
    std::size_t operator()(const Hashed& h) const { return h.hash; }
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    bool operator()(const Hashed& a, std::string_view b) const { return a.text == b; }
    bool operator()(std::string_view a, const Hashed& b) const { return a == b.text; }
  };
  using Numbers = std::unordered_map<std::string, std::uint32_t, Hash, Equal>;
  Numbers known_;    // numbers the writer's database holds (committed or queued)
  Numbers carried_;  // numbers the older database holds, known from before a compaction
  std::uint32_t next_ = 1;
  bool changed_ = false;
  // The writer's database and revision when known_ last matched its commit.
  std::string uuid_;
  Xapian::rev clean_at_ = 0;
  bool clean_ = false;
  // The generation the index was compacted into, when it was.
  std::optional<std::pair<Revision, Revision>> compacted_into_;
};

}  // namespace ostrel::search
