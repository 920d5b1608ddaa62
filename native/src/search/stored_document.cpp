/*
 * Packs a transcript document's eleven values into one marker byte followed by a zstd frame of
 * varint-length-prefixed texts, and reads them back. encode_stored builds the prefixed buffer with
 * put_text and compresses it with a per-thread context. stored_search_result and stored_id both
 * decompress through plain_values, then walk the texts with get_text in field order. What
 * plain_values returns points into a thread-local buffer, so it is valid only until the same
 * thread decodes again.
 */
#include "search/stored_document.hpp"

#include <zstd.h>

#include <memory>
#include <stdexcept>

#include "platform/utf8.hpp"
#include "search/schema.hpp"
#include "search/varint.hpp"

namespace ostrel::search {
namespace {

// The values, length-prefixed, then compressed with zstd: it decompresses
// several times faster than the zlib Xapian applies to document data (which
// leaves data it cannot shrink as it is), and every hit is decompressed.
constexpr char kFormat = '\x02';
constexpr int kLevel = 3;

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
// Each thread gets one compression and one decompression context, reused on every call. Creation
// can yield null, and every user checks for that.
thread_local std::unique_ptr<ZSTD_CCtx, CCtxFree> t_compress{ZSTD_createCCtx()};
thread_local std::unique_ptr<ZSTD_DCtx, DCtxFree> t_decompress{ZSTD_createDCtx()};
// Each decode on this thread writes into this buffer, and plain_values returns a pointer to it, so
// a second decode overwrites what the first one returned.
thread_local std::string t_plain;

// The length-prefixed values of stored bytes, or nothing when they are not ours.
const std::string* plain_values(std::string_view data) {
  if (data.empty() || data[0] != kFormat || !t_decompress) return nullptr;
  const void* src = data.data() + 1;
  const std::size_t size = data.size() - 1;
  const unsigned long long expected = ZSTD_getFrameContentSize(src, size);
  // Only frames that record their content size are accepted. That size is capped at 2^31 bytes, so
  // a damaged header cannot request a larger allocation.
  if (expected == ZSTD_CONTENTSIZE_ERROR || expected == ZSTD_CONTENTSIZE_UNKNOWN || expected > (1ull << 31)) return nullptr;
  t_plain.resize(expected);
  const std::size_t got = ZSTD_decompressDCtx(t_decompress.get(), t_plain.data(), t_plain.size(), src, size);
  // A frame that yields fewer bytes than its header promised counts as unreadable.
  if (ZSTD_isError(got) || got != expected) return nullptr;
  return &t_plain;
}

void put_text(std::string& out, const std::string& text) {
  if (platform::is_valid_utf8(text)) {
    put_varint(out, text.size());
    out += text;
    return;
  }
  // Invalid UTF-8 is run through the JSON writer with the replace handler, which turns bad bytes
  // into U+FFFD, and is then parsed back to get the repaired text.
  const std::string repaired =
      nlohmann::json::parse(nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
          .get<std::string>();
  put_varint(out, repaired.size());
  out += repaired;
}

bool get_text(std::string_view data, std::size_t& at, std::string_view& text) {
  std::uint64_t size = 0;
  // Comparing against the bytes remaining avoids computing at + size, which a huge varint could
  // overflow. After a successful get_varint, at is never past the end.
  if (!get_varint(data, at, size) || size > data.size() - at) return false;
  text = data.substr(at, size);
  at += size;
  return true;
}

}  // namespace

std::string encode_stored(const TranscriptDocument& doc) {
  std::string plain;
  std::size_t total = 0;
  // The reserve allows each value 3 extra bytes for its varint prefix, which covers lengths below
  // 2^21 (three 7-bit groups); longer values simply let the string grow.
  for (const auto* v : doc.values()) total += v->size() + 3;
  plain.reserve(total);
  for (const auto* v : doc.values()) put_text(plain, *v);
  // The output is sized to ZSTD_compressBound, so compression cannot run out of room. It is shrunk
  // to 1 + the compressed size afterwards.
  std::string out(1 + ZSTD_compressBound(plain.size()), '\0');
  out[0] = kFormat;
  const std::size_t size = t_compress ? ZSTD_compressCCtx(t_compress.get(), out.data() + 1, out.size() - 1,
                                                          plain.data(), plain.size(), kLevel)
                                      : ZSTD_compress(out.data() + 1, out.size() - 1, plain.data(), plain.size(), kLevel);
  if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
  out.resize(1 + size);
  return out;
}

Result<nlohmann::json> stored_search_result(std::string_view stored) {
  const std::string* values = plain_values(stored);
  if (!values) return make_error("unreadable stored document");
  const std::string_view data = *values;
  nlohmann::json out = nlohmann::json::object();  // keys sort alphabetically
  std::size_t at = 0;
  // kFields order must match the order of TranscriptDocument::values() that encode_stored wrote.
  for (const auto& field : kFields) {
    std::string_view text;
    if (!get_text(data, at, text)) return make_error("unreadable stored document");
    nlohmann::json list = nlohmann::json::array();
    list.push_back(std::string(text));
    out[std::string(field.name)] = std::move(list);
  }
  return out;
}

std::optional<std::string> stored_id(std::string_view stored) {
  const std::string* values = plain_values(stored);
  if (!values) return std::nullopt;
  std::size_t at = 0;
  std::string_view id;
  // The id is the first value written, so only its prefix is read, although plain_values still
  // decompresses the whole buffer.
  if (!get_text(*values, at, id)) return std::nullopt;
  return std::string(id);
}

}  // namespace ostrel::search
