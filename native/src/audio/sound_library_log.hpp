#pragma once
// The sound libraries under PortAudio (ALSA, JACK) complain on standard error
// about every card and server they do not find, which on a machine without a
// sound card is dozens of lines at each start. Their messages go to the log
// stream instead, at debug level.
namespace ostrel::audio {

// Once per process, before the sound libraries are first used.
void route_sound_library_messages();

}  // namespace ostrel::audio
