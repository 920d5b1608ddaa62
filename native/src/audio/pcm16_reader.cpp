/*
 * Feeds a byte span to libsndfile through virtual I/O callbacks over a MemoryCursor, so no file is
 * touched. open reads the header, rejects unusable channel counts or rates, and sizes one scratch
 * buffer once for the path read will take. read then decodes up to kChunkFrames frames per call
 * and keeps only the first channel: integer formats are read as shorts and copied, others are read
 * as floats and converted by float_to_pcm16. The Impl is held on the heap, so the cursor pointer
 * given to libsndfile stays valid when the reader is moved.
 */
#include "audio/pcm16_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <sndfile.h>

namespace ostrel::audio {
namespace {

// Read-only cursor over the caller's bytes for libsndfile's virtual I/O.
struct MemoryCursor {
  std::span<const std::uint8_t> bytes;
  sf_count_t pos = 0;
};

sf_count_t vio_length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryCursor*>(user)->bytes.size()); }

sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
  auto* c = static_cast<MemoryCursor*>(user);
  const auto size = static_cast<sf_count_t>(c->bytes.size());
  // Any whence other than SEEK_CUR or SEEK_END is taken as from the start.
  const sf_count_t base = whence == SEEK_CUR ? c->pos : whence == SEEK_END ? size : 0;
  const sf_count_t next = base + offset;
  // Seeking past the end is allowed; later reads then return 0.
  if (next < 0) return -1;
  c->pos = next;
  return c->pos;
}

sf_count_t vio_read(void* ptr, sf_count_t count, void* user) {
  auto* c = static_cast<MemoryCursor*>(user);
  const auto size = static_cast<sf_count_t>(c->bytes.size());
  // Nothing is read at or past the end, or for a non-positive count.
  if (count <= 0 || c->pos >= size) return 0;
  const sf_count_t n = std::min(count, size - c->pos);
  std::memcpy(ptr, c->bytes.data() + c->pos, static_cast<std::size_t>(n));
  c->pos += n;
  return n;
}

// The cursor is read-only; every write reports zero bytes.
sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t vio_tell(void* user) { return static_cast<MemoryCursor*>(user)->pos; }

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

// Integer PCM (and FLAC) comes out of libsndfile as exact 16-bit values;
// float and lossy streams are read as floats and converted here, because
// libsndfile's own float-to-short path neither clips nor truncates.
bool is_integer_pcm(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_ULAW:
      return true;
    default:
      return false;
  }
}

std::int16_t float_to_pcm16(float v) {
  if (std::isnan(v)) return 0;
  // NaN becomes silence; e.g. 0.5 gives 16383 and -1.0 gives -32767, so -32768 never appears.
  return static_cast<std::int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767.0f);  // truncates toward zero
}

constexpr sf_count_t kChunkFrames = 16384;

}  // namespace

struct FirstChannelReader::Impl {
  MemoryCursor cursor;
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> file;
  bool integer = false;
  std::vector<std::int16_t> shorts;
  std::vector<float> floats;
};

FirstChannelReader::FirstChannelReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FirstChannelReader::FirstChannelReader(FirstChannelReader&&) noexcept = default;
FirstChannelReader& FirstChannelReader::operator=(FirstChannelReader&&) noexcept = default;
FirstChannelReader::~FirstChannelReader() = default;

std::optional<FirstChannelReader> FirstChannelReader::open(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->cursor.bytes = bytes;
  SF_VIRTUAL_IO io{vio_length, vio_seek, vio_read, vio_write, vio_tell};
  impl->file.reset(sf_open_virtual(&io, SFM_READ, &impl->info, &impl->cursor));
  const auto& info = impl->info;
  // Capping channels at the 16-bit maximum keeps the cast in channels() exact.
  if (!impl->file || info.channels <= 0 || info.channels > std::numeric_limits<std::uint16_t>::max() ||
      info.samplerate <= 0) {
    return std::nullopt;
  }
  impl->integer = is_integer_pcm(info.format);
  // One chunk of interleaved samples, e.g. 16384 frames × 2 channels = 32768 values.
  const auto chunk = static_cast<std::size_t>(kChunkFrames) * static_cast<std::size_t>(info.channels);
  // Mono integer audio needs no scratch buffer, since read decodes it straight into out.
  if (!impl->integer) impl->floats.resize(chunk);
  else if (info.channels > 1) impl->shorts.resize(chunk);
  return FirstChannelReader(std::move(impl));
}

std::uint16_t FirstChannelReader::channels() const { return static_cast<std::uint16_t>(impl_->info.channels); }
std::uint32_t FirstChannelReader::sample_rate() const { return static_cast<std::uint32_t>(impl_->info.samplerate); }
std::int64_t FirstChannelReader::frames_hint() const { return impl_->info.frames; }

void FirstChannelReader::read(std::vector<std::int16_t>& out) {
  const auto ch = static_cast<std::size_t>(impl_->info.channels);
  // Sized for a full chunk first, then cut down to the frames actually decoded.
  out.resize(static_cast<std::size_t>(kChunkFrames));
  sf_count_t n = 0;
  if (impl_->integer && ch == 1) {
    n = sf_readf_short(impl_->file.get(), out.data(), kChunkFrames);  // already the first channel
  } else if (impl_->integer) {
    n = sf_readf_short(impl_->file.get(), impl_->shorts.data(), kChunkFrames);
    // Frame i's first channel sits at index i × channels in the interleaved scratch buffer.
    for (sf_count_t i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = impl_->shorts[static_cast<std::size_t>(i) * ch];
  } else {
    n = sf_readf_float(impl_->file.get(), impl_->floats.data(), kChunkFrames);
    for (sf_count_t i = 0; i < n; ++i) {
      out[static_cast<std::size_t>(i)] = float_to_pcm16(impl_->floats[static_cast<std::size_t>(i) * ch]);
    }
  }
  // A negative count from libsndfile is treated as zero, which callers see as the end.
  out.resize(static_cast<std::size_t>(std::max<sf_count_t>(n, 0)));
}

}  // namespace ostrel::audio
