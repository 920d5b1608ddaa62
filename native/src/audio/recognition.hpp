#pragma once
// One full decode over 16 kHz mono samples with a recognition state, read
// back as `SegmentLine` texts. Internal to the speech-recognition runs.
#include <string>
#include <vector>

#include <whisper.h>

#include "audio/speech_model.hpp"
#include "base/result.hpp"

namespace ostrel::audio {

inline constexpr int RECOGNITION_THREADS = 4;

// The engine's answer for no samples at all.
inline constexpr const char* kEmptyInput = "Input sample buffer was empty.";

// Input under one second gives no segment (and success): the library's own
// cut-off is 100 ms, so the one-second rule is kept here.
inline constexpr std::size_t kMinRecognitionSamples = 16000;

// Either all lines of the run or the first error, worded as the runs report it.
Result<std::vector<std::string>> recognize(RecognitionState& state, const whisper_full_params& params,
                                           const std::vector<float>& samples);

}  // namespace ostrel::audio
