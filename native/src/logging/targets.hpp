#pragma once
// Log targets that the default filter names, each keeping the filter's
// decision for itself.
#include "logging/tracing.hpp"

namespace ostrel::logging::targets {
inline constinit Target kRoot{"noteloom"};
inline constinit Target kWhisperAdapter{"noteloom::audio::whisper"};     // our recognizer's records
inline constinit Target kWhisperLog{"noteloom::audio::whisper_log"};     // the speech library's own lines
inline constinit Target kIndexDirectory{"noteloom::search::directory"};
inline constinit Target kSegmentUpdater{"noteloom::search::segment_updater"};
inline constinit Target kSoundLibrary{"noteloom::audio::sound_library"};  // ALSA's and JACK's own messages
inline constinit Target kLogPlugin{"noteloom::log_plugin"};
inline constinit Target kSpanExporter{"noteloom::log_plugin::exporter"};  // export failures, console only
}  // namespace ostrel::logging::targets
