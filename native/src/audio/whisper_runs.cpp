/*
 * Runs recognition in two ways. The live run works on the worker's long-lived state over decoded
 * capture samples. In the file run, transcribe resolves the model path, checks the start time and
 * the page's access to the file, and then run_whisper loads the model, decodes the file, makes a
 * state and recognises with fixed English greedy parameters. Both return the lines from recognize;
 * transcribe wraps a non-empty result in the JSON answer.
 */
#include "audio/whisper_runs.hpp"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>

#include <execinfo.h>

#include "audio/decode.hpp"
#include "audio/file_bytes.hpp"
#include "audio/model_location.hpp"
#include "audio/recognition.hpp"
#include "audio/segment_lines.hpp"
#include "logging/console_layer.hpp"
#include "logging/targets.hpp"
#include "logging/tracing.hpp"
#include "platform/utf8.hpp"

namespace ostrel::audio {
namespace {

namespace targets = logging::targets;

std::string call_stack() {
  void* frames[64];
  // At most 64 frames are taken; when the symbol names cannot be made, the text is empty.
  const int n = ::backtrace(frames, 64);
  std::unique_ptr<char*, decltype(&std::free)> names(::backtrace_symbols(frames, n), &std::free);
  std::string out;
  for (int i = 0; names && i < n; ++i) {
    out += "\n  ";
    out += names.get()[i];
  }
  return out;
}

whisper_full_params file_run_params(const std::string& prompt) {
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  p.greedy.best_of = 1;
  p.n_threads = RECOGNITION_THREADS;
  p.language = "en";
  p.translate = false;
  p.print_special = false;
  p.print_progress = false;
  p.print_realtime = false;
  p.print_timestamps = false;
  p.token_timestamps = false;
  p.split_on_word = true;
  // The engine reads the prompt up to its first NUL.
  p.initial_prompt = prompt.c_str();
  return p;
}

// Seconds as a skip; none for values that are not a duration.
std::optional<std::chrono::nanoseconds> to_skip(float start) {
  // NaN, infinities and negatives are refused. Example: 1.5 becomes 1 500 000 000 ns.
  if (!std::isfinite(start) || start < 0.0f) return std::nullopt;
  const double ns = static_cast<double>(start) * 1e9;
  // Beyond any file's length: skipping everything is the same answer.
  if (ns >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
    return std::chrono::nanoseconds::max();
  }
  return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

}  // namespace

Result<std::vector<std::string>> transcribe_audio(RecognitionState& state, std::vector<float> samples) {
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  // Best-of 2 here, against best-of 1 for file runs; the other settings are the library's
  // defaults.
  p.greedy.best_of = 2;
  p.n_threads = RECOGNITION_THREADS;
  auto lines = recognize(state, p, samples);
  if (!lines) return lines;
  std::string out = "Transcriptions: ";
  // The lines are joined by newlines after the prefix, so with no lines only the prefix is
  // printed.
  for (std::size_t i = 0; i < lines->size(); ++i) out += (i ? "\n" : "") + (*lines)[i];
  std::cout << out << '\n' << std::flush;
  return lines;
}

Result<std::vector<std::string>> run_whisper(const std::string& model_path, const std::string& wav_path,
                                             const std::string& prompt, std::chrono::nanoseconds skip) {
  logging::Span span(logging::Level::Info, targets::kWhisperAdapter, "run_whisper", {{"wav_path", wav_path}});

  auto model = SpeechModel::load(model_path);
  // load's own reason is dropped here; load has already logged a refused file.
  if (!model) return make_error("failed to open model");

  const whisper_full_params params = file_run_params(prompt);

  auto bytes = read_whole_file(wav_path);
  if (!bytes) return make_error("failed to load mp3: " + bytes.error());

  auto samples = decode(std::move(bytes.value()), skip);
  if (!samples) return make_error("failed to decode: " + samples.error());

  auto state = model->create_state();
  // A stack trace is appended to this failure only.
  if (!state) return make_error("failed to create state: " + state.error() + "\nStack trace: " + call_stack());

  auto lines = recognize(state.value(), params, samples.value());
  if (!lines) logging::warn(targets::kWhisperAdapter, "recognition failed", {{"error", lines.error()}});
  return lines;
}

Result<nlohmann::json> transcribe(const AppHandle& app, const std::string& wav_path, const std::string& prompt,
                                  float start) {
  const auto dir = app.resource_dir();
  if (!dir) return make_error("failed to resolve resource");
  const std::string model_path = locate_model(*dir / kModelResource).string();
  // Checked on the path text before anything is printed or loaded.
  if (!platform::is_valid_utf8(model_path)) return make_error("Failed to convert OsStr to str");

  // The prompt comes from the page: its control characters are escaped, so
  // it can never start a line of its own.
  std::cout << logging::escaped_line("Model path: ", model_path) + logging::escaped_line("Prompt: ", prompt)
            << std::flush;

  const auto skip = to_skip(start);
  // Checked before the page access check, so an invalid start fails even for an unreadable file.
  if (!skip) return make_error("invalid start: " + std::to_string(start) + " is not a non-negative number of seconds");

  // The page may transcribe only what it may read; the refusal reads the
  // same whether or not the file exists, and nothing is loaded for it.
  auto readable = app.page_readable(wav_path);
  if (!readable) return make_error("failed to load mp3: " + readable.error());

  auto lines = OSTREL_TRY(run_whisper(model_path, readable->string(), prompt, *skip));
  // A successful run with no segments is reported as the error "No result".
  if (lines.empty()) return make_error("No result");
  return custom_response(lines);
}

}  // namespace ostrel::audio
