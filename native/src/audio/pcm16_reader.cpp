#include "audio/pcm16_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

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
  sf_count_t base = whence == SEEK_CUR ? c->pos : whence == SEEK_END ? size : 0;
  sf_count_t next = base + offset;
  if (next < 0) return -1;
  c->pos = next;
  return c->pos;
}

sf_count_t vio_read(void* ptr, sf_count_t count, void* user) {
  auto* c = static_cast<MemoryCursor*>(user);
  const auto size = static_cast<sf_count_t>(c->bytes.size());
  if (count <= 0 || c->pos >= size) return 0;
  const sf_count_t n = std::min(count, size - c->pos);
  std::memcpy(ptr, c->bytes.data() + c->pos, static_cast<std::size_t>(n));
  c->pos += n;
  return n;
}

sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t vio_tell(void* user) { return static_cast<MemoryCursor*>(user)->pos; }

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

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
  v = std::clamp(v, -1.0f, 1.0f);
  return static_cast<std::int16_t>(v * 32767.0f);  // truncates toward zero
}

constexpr sf_count_t kChunkFrames = 16384;

}  // namespace

std::optional<Pcm16> read_pcm16(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  SF_VIRTUAL_IO io{vio_length, vio_seek, vio_read, vio_write, vio_tell};
  MemoryCursor cursor{bytes};
  SF_INFO info{};
  SndfilePtr file(sf_open_virtual(&io, SFM_READ, &info, &cursor));
  if (!file || info.channels <= 0 || info.channels > std::numeric_limits<std::uint16_t>::max() ||
      info.samplerate <= 0) {
    return std::nullopt;
  }

  Pcm16 out;
  out.channels = static_cast<std::uint16_t>(info.channels);
  out.sample_rate = static_cast<std::uint32_t>(info.samplerate);
  const auto channels = static_cast<std::size_t>(info.channels);
  if (info.frames > 0 && info.frames < std::numeric_limits<sf_count_t>::max() / info.channels) {
    out.samples.reserve(static_cast<std::size_t>(info.frames) * channels);
  }

  // Read in chunks until the decoder stops: MP3 frame counts are estimates.
  if (is_integer_pcm(info.format)) {
    std::vector<std::int16_t> chunk(static_cast<std::size_t>(kChunkFrames) * channels);
    for (sf_count_t n; (n = sf_readf_short(file.get(), chunk.data(), kChunkFrames)) > 0;) {
      out.samples.insert(out.samples.end(), chunk.begin(), chunk.begin() + n * info.channels);
    }
  } else {
    std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames) * channels);
    for (sf_count_t n; (n = sf_readf_float(file.get(), chunk.data(), kChunkFrames)) > 0;) {
      for (sf_count_t i = 0; i < n * info.channels; ++i) out.samples.push_back(float_to_pcm16(chunk[i]));
    }
  }
  return out;
}

}  // namespace ostrel::audio
