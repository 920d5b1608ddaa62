/*
 * Runs one full decode with a caller's state and turns the result into lines. Input sizes are
 * screened first, and any nonzero return or thrown exception from the library becomes an error.
 * Each segment's text is converted to UTF-8 and passed with its start and end times through
 * segment_line.
 */
#include "audio/recognition.hpp"

#include <exception>

#include "audio/segment_lines.hpp"
#include "platform/utf8.hpp"

namespace ostrel::audio {
namespace {

// Nothing thrown crosses this boundary: exceptions become errors carrying their message.
Result<int> run_full(RecognitionState& state, const whisper_full_params& params, const std::vector<float>& samples) {
  try {
    const int rc = whisper_full_with_state(state.context(), state.get(), params, samples.data(),
                                           static_cast<int>(samples.size()));
    if (rc != 0) return make_error("the speech library failed with code " + std::to_string(rc));
    return rc;
  } catch (const std::exception& e) {
    return make_error(e.what());
  } catch (...) {
    return make_error("unknown exception");
  }
}

}  // namespace

Result<std::vector<std::string>> recognize(RecognitionState& state, const whisper_full_params& params,
                                           const std::vector<float>& samples) {
  // The library returns stale text or spins on no input: never hand it none.
  if (samples.empty()) return make_error(std::string("failed to run model: ") + kEmptyInput);
  if (samples.size() < kMinRecognitionSamples) return std::vector<std::string>{};
  // The library takes the sample count as an int, so longer input is refused rather than cut.
  if (samples.size() > static_cast<std::size_t>(INT32_MAX)) {
    return make_error("failed to run model: input is too long");
  }

  if (auto ran = run_full(state, params, samples); !ran) return make_error("failed to run model: " + ran.error());

  const int n = whisper_full_n_segments_from_state(state.get());
  if (n < 0) return make_error("failed to get number of segments");
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const char* text = whisper_full_get_segment_text_from_state(state.get(), i);
    // A segment without text fails the whole run, and lines read so far are dropped.
    if (text == nullptr) return make_error("failed to get segment: no text for segment " + std::to_string(i));
    const std::int64_t t0 = whisper_full_get_segment_t0_from_state(state.get(), i);
    const std::int64_t t1 = whisper_full_get_segment_t1_from_state(state.get(), i);
    lines.push_back(segment_line(t0, t1, platform::to_utf8_lossy(text)));
  }
  return lines;
}

}  // namespace ostrel::audio
