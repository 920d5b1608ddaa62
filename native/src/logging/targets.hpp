#pragma once
// Log targets that the default filter names.
namespace ostrel::logging::targets {
inline constexpr const char* kRoot = "noteloom";
inline constexpr const char* kWhisperAdapter = "noteloom::audio::whisper";     // our recognizer's records
inline constexpr const char* kWhisperLog = "noteloom::audio::whisper_log";     // the speech library's own lines
inline constexpr const char* kIndexDirectory = "noteloom::search::directory";
inline constexpr const char* kSegmentUpdater = "noteloom::search::segment_updater";
inline constexpr const char* kSoundLibrary = "noteloom::audio::sound_library";  // ALSA's and JACK's own messages
inline constexpr const char* kLogPlugin = "noteloom::log_plugin";
inline constexpr const char* kSpanExporter = "noteloom::log_plugin::exporter";  // export failures, console only
}  // namespace ostrel::logging::targets
