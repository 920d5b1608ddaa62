/*
 * Sends the error output of ALSA and the error and info output of JACK into the log stream at
 * debug level under the sound library target, with each record tagged by its library. A once-flag
 * installs the three handlers a single time, however often the function is called.
 */
#include "audio/sound_library_log.hpp"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "logging/targets.hpp"
#include "logging/tracing.hpp"

namespace ostrel::audio {
namespace {

void on_alsa_message(const char* file, int line, const char* function, int error, const char* format, ...) {
  // Checked before formatting, so that when debug is off for this target the many messages cost no
  // formatting at all.
  if (!logging::enabled(logging::Level::Debug, logging::targets::kSoundLibrary)) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  // A message longer than 1023 characters is cut there; an error code of 0 gives an empty error
  // field.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  logging::debug(logging::targets::kSoundLibrary, text,
                 {{"library", "alsa"},
                  {"at", std::string(file ? file : "") + ":" + std::to_string(line) + " " + (function ? function : "")},
                  {"error", error ? snd_strerror(error) : ""}});
}

void on_jack_message(const char* text) {
  logging::debug(logging::targets::kSoundLibrary, text ? text : "", {{"library", "jack"}});
}

}  // namespace

void route_sound_library_messages() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(on_alsa_message);
    jack_set_error_function(on_jack_message);
    jack_set_info_function(on_jack_message);
  });
}

}  // namespace ostrel::audio
