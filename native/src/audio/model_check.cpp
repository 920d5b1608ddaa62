/*
 * Walks a ggml speech model front to back and fails on the first thing out of place. It checks, in
 * order, the magic, eleven header integers (each in a plausible range, with a file type that maps
 * to a CPU weight type), the mel filter table, the vocabulary, then tensor records until the input
 * ends. check_model is written once over a cursor type, so a file on disk and bytes in memory take
 * the same walk. Both cursors refuse any read or skip that would pass the end, so a truncated
 * model becomes an error instead of a short read. Success also needs the tensor count to match
 * what the header's layer counts call for.
 */
#include "audio/model_check.hpp"

#include <array>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <optional>
#include <span>
#include <string>

#include <ggml.h>

namespace ostrel::audio {
namespace {

constexpr std::uint32_t kMagic = 0x67676d6c;  // "ggml"
// Only ftype modulo this value is treated as the file type: an ftype of 2008 is checked as 8,
// while error messages still quote 2008.
constexpr std::int32_t kQuantVersionFactor = 1000;

// Reads the file front to back, never past its end.
class FileCursor {
 public:
  // The size is taken once, by seeking to the end and back, so left() can bound every later read
  // and skip without asking the stream.
  explicit FileCursor(const std::filesystem::path& path) : in_(path, std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      size_ = static_cast<std::uint64_t>(in_.tellg());
      in_.seekg(0);
    }
  }
  bool open() const { return static_cast<bool>(in_); }
  std::uint64_t left() const { return size_ - pos_; }
  template <class T>
  bool read(T& v) {
    if (left() < sizeof(T)) return false;
    in_.read(reinterpret_cast<char*>(&v), sizeof(T));
    pos_ += sizeof(T);
    return static_cast<bool>(in_);
  }
  // Seeks to the absolute position pos_, so the stream position and pos_ stay in step.
  bool skip(std::uint64_t n) {
    if (left() < n) return false;
    pos_ += n;
    in_.seekg(static_cast<std::streamoff>(pos_));
    return static_cast<bool>(in_);
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
};

// The same over bytes in memory.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t left() const { return bytes_.size() - pos_; }
  template <class T>
  bool read(T& v) {
    if (left() < sizeof(T)) return false;
    std::memcpy(&v, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  bool skip(std::uint64_t n) {
    if (left() < n) return false;
    pos_ += n;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t pos_ = 0;
};

// Inclusive at both ends.
bool in_range(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; }

// The weight types a whisper file may use for its big tensors.
bool known_weight_type(std::int32_t t) {
  switch (t) {
    case GGML_TYPE_F16: case GGML_TYPE_Q4_0: case GGML_TYPE_Q4_1: case GGML_TYPE_Q5_0:
    case GGML_TYPE_Q5_1: case GGML_TYPE_Q8_0: case GGML_TYPE_Q2_K: case GGML_TYPE_Q3_K:
    case GGML_TYPE_Q4_K: case GGML_TYPE_Q5_K: case GGML_TYPE_Q6_K:
      return true;
    default:
      return false;
  }
}

// The weight type the loader maps a file type to, or none for a value it
// cannot map (it aborts on those) or one whose tensors the CPU cannot run.
std::optional<ggml_type> weight_type_of(std::int32_t ftype) {
  switch (ftype) {
    case GGML_FTYPE_MOSTLY_F16: return GGML_TYPE_F16;
    case GGML_FTYPE_MOSTLY_Q4_0: return GGML_TYPE_Q4_0;
    case GGML_FTYPE_MOSTLY_Q4_1: return GGML_TYPE_Q4_1;
    case GGML_FTYPE_MOSTLY_Q5_0: return GGML_TYPE_Q5_0;
    case GGML_FTYPE_MOSTLY_Q5_1: return GGML_TYPE_Q5_1;
    case GGML_FTYPE_MOSTLY_Q8_0: return GGML_TYPE_Q8_0;
    case GGML_FTYPE_MOSTLY_Q2_K: return GGML_TYPE_Q2_K;
    case GGML_FTYPE_MOSTLY_Q3_K: return GGML_TYPE_Q3_K;
    case GGML_FTYPE_MOSTLY_Q4_K: return GGML_TYPE_Q4_K;
    case GGML_FTYPE_MOSTLY_Q5_K: return GGML_TYPE_Q5_K;
    case GGML_FTYPE_MOSTLY_Q6_K: return GGML_TYPE_Q6_K;
    default: return std::nullopt;
  }
}

template <class Cursor>
Result<void> check_model(Cursor& c) {
  std::uint32_t magic = 0;
  if (!c.read(magic) || magic != kMagic) return make_error("not a ggml model (bad magic)");

  // n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer,
  // n_text_ctx, n_text_state, n_text_head, n_text_layer, n_mels, ftype
  std::array<std::int32_t, 11> h{};
  for (auto& v : h) {
    if (!c.read(v)) return make_error("truncated header");
  }
  const auto [n_vocab, a_ctx, a_state, a_head, a_layer, t_ctx, t_state, t_head, t_layer, n_mels, ftype] = h;
  // Each count must fall in a loose range, the text state must equal the audio state, and each
  // state must split evenly among its heads; any miss rejects the file.
  const bool sane = in_range(n_vocab, 1, 1 << 20) && in_range(a_ctx, 1, 1 << 16) &&
                    in_range(a_state, 1, 1 << 16) && in_range(a_head, 1, 1024) && a_state % a_head == 0 &&
                    in_range(a_layer, 1, 256) && in_range(t_ctx, 1, 1 << 16) && t_state == a_state &&
                    in_range(t_head, 1, 1024) && t_state % t_head == 0 && in_range(t_layer, 1, 256) &&
                    in_range(n_mels, 1, 1024) && ftype >= 0;
  if (!sane) return make_error("implausible header");
  const std::int32_t file_type = ftype % kQuantVersionFactor;
  // Checked before the mapping, which has no entry for all-f32, so this case gets its own message
  // rather than the unknown-type one.
  if (file_type == GGML_FTYPE_ALL_F32) return make_error("all-f32 weights cannot run on the CPU encoder");
  if (!weight_type_of(file_type)) return make_error("unknown weight type " + std::to_string(ftype));

  std::int32_t filter_mels = 0, filter_fft = 0;
  // The filter table holds mels × fft values of four bytes each, sized in 64 bits; e.g. 80 × 201
  // gives 64320 bytes skipped.
  if (!c.read(filter_mels) || !c.read(filter_fft) || !in_range(filter_mels, 1, 1024) ||
      !in_range(filter_fft, 1, 1 << 16) ||
      !c.skip(static_cast<std::uint64_t>(filter_mels) * static_cast<std::uint64_t>(filter_fft) * 4)) {
    return make_error("bad mel filters");
  }

  std::int32_t vocab = 0;
  // Zero tokens is accepted; each token is a 32-bit length, at most 65536, followed by that many
  // bytes.
  if (!c.read(vocab) || !in_range(vocab, 0, 1 << 20)) return make_error("bad vocabulary");
  for (std::int32_t i = 0; i < vocab; ++i) {
    std::uint32_t len = 0;
    if (!c.read(len) || len > (1u << 16) || !c.skip(len)) return make_error("truncated vocabulary");
  }

  // The tensor count the header calls for; e.g. 4 audio and 4 text layers give 11 + 60 + 96 = 167.
  const std::int64_t expected = 11 + 15 * static_cast<std::int64_t>(a_layer) + 24 * static_cast<std::int64_t>(t_layer);
  std::int64_t tensors = 0;
  // Tensor records must run exactly to the end of the input; a partial record at the end fails
  // instead of being ignored.
  while (c.left() > 0) {
    std::int32_t n_dims = 0, name_len = 0, ttype = 0;
    if (!c.read(n_dims) || !c.read(name_len) || !c.read(ttype)) return make_error("truncated tensor header");
    if (!in_range(n_dims, 1, 4) || !in_range(name_len, 1, 1024)) return make_error("bad tensor header");
    // F32 is accepted for single tensors even though an all-f32 file type is refused above.
    if (ttype != GGML_TYPE_F32 && !known_weight_type(ttype)) {
      return make_error("unknown tensor type " + std::to_string(ttype));
    }
    std::array<std::int32_t, 4> ne{1, 1, 1, 1};
    for (std::int32_t d = 0; d < n_dims; ++d) {
      if (!c.read(ne[d]) || !in_range(ne[d], 1, 1 << 24)) return make_error("bad tensor shape");
    }
    const auto type = static_cast<ggml_type>(ttype);
    // Row sizes are counted in whole blocks, so the first dimension must be a multiple of the
    // type's block size.
    if (ne[0] % ggml_blck_size(type) != 0) return make_error("bad tensor shape for its type");
    // Missing dimensions stay 1, so rows is the product of the other three; e.g. ne = {384, 1500,
    // 1, 1} gives 1500 rows.
    const std::uint64_t rows = static_cast<std::uint64_t>(ne[1]) * ne[2] * ne[3];
    const std::uint64_t bytes = ggml_row_size(type, ne[0]) * rows;
    // Each record holds the name bytes and then the data, and both are skipped unread.
    if (!c.skip(static_cast<std::uint64_t>(name_len)) || !c.skip(bytes)) return make_error("truncated tensor data");
    ++tensors;
  }
  // Extra and missing tensors both fail here, after the whole file has been walked.
  if (tensors != expected) {
    return make_error("expected " + std::to_string(expected) + " tensors, found " + std::to_string(tensors));
  }
  return {};
}

}  // namespace

Result<void> check_model_file(const std::filesystem::path& path) {
  FileCursor c(path);
  // Checked first, because an unopened cursor has size 0 and would otherwise be reported as a bad
  // magic.
  if (!c.open()) return make_error("cannot open " + path.string());
  return check_model(c);
}

Result<void> check_model_bytes(std::span<const std::uint8_t> bytes) {
  // The span is read in place, so it must stay valid for the call.
  ByteCursor c(bytes);
  return check_model(c);
}

}  // namespace ostrel::audio
