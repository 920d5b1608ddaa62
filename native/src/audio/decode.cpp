#include "audio/decode.hpp"

#include <algorithm>
#include <new>

#include "audio/biquad.hpp"
#include "audio/pcm16_reader.hpp"
#include "audio/resample.hpp"

namespace ostrel::audio {
namespace {

std::size_t frames_to_skip(std::chrono::nanoseconds skip, std::uint32_t rate) {
  if (skip.count() <= 0) return 0;
  // Whole seconds and the remainder apart, so long skips do not overflow.
  const auto secs = static_cast<unsigned __int128>(skip.count() / 1'000'000'000);
  const auto rest = static_cast<unsigned __int128>(skip.count() % 1'000'000'000);
  const unsigned __int128 frames = secs * rate + rest * rate / 1'000'000'000;
  return frames > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(frames);
}

float round_trip_16(float v) {
  return static_cast<std::int16_t>(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)) / 32768.0f;
}

}  // namespace

// Streams decoder -> skip -> resampler -> filters -> 16-bit round trip, so
// only the input bytes and the output list are ever held in full.
Result<std::vector<float>> decode(std::vector<std::uint8_t> bytes, std::chrono::nanoseconds skip) try {
  auto reader = FirstChannelReader::open(bytes);
  if (!reader) return make_error(kDecoderFailed);

  std::size_t to_skip = frames_to_skip(skip, reader->sample_rate());
  LinearResampler resampler(reader->sample_rate(), RECOGNITION_SAMPLE_RATE);
  Biquad low(low_pass(LOW_PASS_HZ, RECOGNITION_SAMPLE_RATE));
  Biquad high(high_pass(HIGH_PASS_HZ, RECOGNITION_SAMPLE_RATE));

  std::vector<float> out;
  if (const auto hint = reader->frames_hint(); hint > 0 && hint < (std::int64_t{1} << 40)) {
    // The header's count is only a claim: never reserve beyond what bytes of
    // this size plausibly hold.
    const auto frames = static_cast<std::uint64_t>(hint) - std::min<std::uint64_t>(hint, to_skip);
    const std::uint64_t expected = frames * RECOGNITION_SAMPLE_RATE / reader->sample_rate() + 1;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, 4 * std::uint64_t{bytes.size()})));
  }
  std::vector<std::int16_t> piece, resampled;
  auto drain = [&] {
    for (std::int16_t v : resampled) out.push_back(round_trip_16(high.process(low.process(v / 32768.0f))));
    resampled.clear();
  };
  for (reader->read(piece); !piece.empty(); reader->read(piece)) {
    std::span<const std::int16_t> kept(piece);
    const std::size_t dropped = std::min(to_skip, kept.size());
    to_skip -= dropped;
    resampler.push(kept.subspan(dropped), resampled);
    drain();
  }
  resampler.finish(resampled);
  drain();
  return out;
} catch (const std::bad_alloc&) {
  return make_error(kDecoderFailed);  // a stream too long to hold in memory
}

}  // namespace ostrel::audio
