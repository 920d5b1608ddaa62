#include "audio/decode.hpp"

#include <algorithm>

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

std::int16_t to_pcm16(float v) {
  return static_cast<std::int16_t>(std::clamp(v * 32768.0f, -32768.0f, 32767.0f));
}

}  // namespace

Result<std::vector<float>> decode(std::vector<std::uint8_t> bytes, std::chrono::nanoseconds skip) {
  auto pcm = read_pcm16(bytes);
  if (!pcm) return make_error(kDecoderFailed);
  bytes.clear();
  bytes.shrink_to_fit();

  const std::size_t frames = pcm->samples.size() / pcm->channels;
  const std::size_t skipped = std::min(frames_to_skip(skip, pcm->sample_rate), frames);
  std::span<const std::int16_t> rest(pcm->samples);
  rest = rest.subspan(skipped * pcm->channels);

  const auto mono16 = resample_first_channel(rest, pcm->channels, pcm->sample_rate, RECOGNITION_SAMPLE_RATE);
  pcm->samples = {};

  std::vector<float> out(mono16.size());
  std::transform(mono16.begin(), mono16.end(), out.begin(), [](std::int16_t v) { return v / 32768.0f; });
  apply_biquad(low_pass(LOW_PASS_HZ, RECOGNITION_SAMPLE_RATE), out);
  apply_biquad(high_pass(HIGH_PASS_HZ, RECOGNITION_SAMPLE_RATE), out);
  for (float& v : out) v = to_pcm16(v) / 32768.0f;
  return out;
}

}  // namespace ostrel::audio
