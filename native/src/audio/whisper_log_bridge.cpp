/*
 * Routes whisper.cpp's log lines into the log stream under the whisper log target, mapping the
 * library's levels and joining the pieces of one line, which are gathered separately for each
 * thread.
 */
#include <mutex>
#include <string>
#include <string_view>

#include <whisper.h>

#include "audio/whisper_runs.hpp"
#include "logging/targets.hpp"
#include "logging/tracing.hpp"

namespace ostrel::audio {
namespace {

logging::Level to_level(ggml_log_level level) {
  switch (level) {
    case GGML_LOG_LEVEL_ERROR: return logging::Level::Error;
    case GGML_LOG_LEVEL_WARN: return logging::Level::Warn;
    case GGML_LOG_LEVEL_INFO: return logging::Level::Info;
    // Debug and any other level become Debug; CONT pieces are handled before this mapping and
    // never reach it.
    default: return logging::Level::Debug;
  }
}

// whisper.cpp writes some lines in pieces (GGML_LOG_LEVEL_CONT continues the
// previous one), so each thread gathers its pieces up to the newline.
struct PendingLine {
  logging::Level level = logging::Level::Info;
  std::string text;
};
thread_local PendingLine t_pending;

// Trailing newlines and carriage returns are stripped, and a line left empty is not logged.
void flush(PendingLine& p) {
  while (!p.text.empty() && (p.text.back() == '\n' || p.text.back() == '\r')) p.text.pop_back();
  if (!p.text.empty()) logging::event(p.level, logging::targets::kWhisperLog, p.text);
  p.text.clear();
}

void on_library_log(ggml_log_level level, const char* text, void*) {
  if (text == nullptr) return;
  PendingLine& p = t_pending;
  // A new line first flushes any unfinished one, so a line without a newline is logged only when
  // that thread's next line starts; a CONT piece keeps the earlier level. Example: INFO "loading
  // model" then CONT "... done\n" give one Info record "loading model... done".
  if (level != GGML_LOG_LEVEL_CONT) {
    flush(p);
    p.level = to_level(level);
  }
  p.text.append(text);
  if (!p.text.empty() && p.text.back() == '\n') flush(p);
}

}  // namespace

void install_whisper_log_bridge() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set(on_library_log, nullptr); });
}

}  // namespace ostrel::audio
