#pragma once
// Speech recognition runs: the live run over the capture buffer and the file
// run behind the `transcribe` command. Both report each recognised segment as
// a `SegmentLine` text: "[start - end]: text", times in units of 10 ms.
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/speech_model.hpp"
#include "base/result.hpp"
#include "core/app_handle.hpp"

namespace ostrel::audio {

// Relative to the application's resource directory.
inline constexpr const char* kModelResource = "resources/models/ggml-base.en.bin";

// Installs, once per process, a log callback that turns the speech library's
// own lines into records of the log stream under targets::kWhisperLog.
void install_whisper_log_bridge();

// The live run: greedy best-of 2, 4 threads, on the worker's own state.
// Prints "Transcriptions: " and the lines on standard output.
Result<std::vector<std::string>> transcribe_audio(RecognitionState& state, std::vector<float> samples);

// The file run: loads the model for this call, reads and decodes the file
// (skipping `skip`), recognises with the file run's parameters and releases
// everything before returning. Never throws; safe to run several at once.
Result<std::vector<std::string>> run_whisper(const std::string& model_path, const std::string& wav_path,
                                             const std::string& prompt, std::chrono::nanoseconds skip);

// The `transcribe` command: answers {"message":"Done","transcriptions":[...]}
// or an error text ("failed to open model", "No result", ...). Blocks its
// thread for the whole recognition: call it from the transcribe pool.
Result<nlohmann::json> transcribe(const AppHandle& app, const std::string& wav_path, const std::string& prompt,
                                  float start);

}  // namespace ostrel::audio
