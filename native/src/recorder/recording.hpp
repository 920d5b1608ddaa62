#pragma once
// The two things the recorder does, each answering the process exit code.
#include <cstdio>
#include <string>

namespace ostrel::recorder {

// Prints the microphones as one JSON line.
int list_devices(std::FILE* out, std::FILE* err);

// Records system audio and the named microphone into the side files of
// `recording` (it never writes `recording` itself) until a line or the end of
// standard input, or SIGTERM; prints progress about once a second.
int record(const std::string& recording, const std::string& device_name, std::FILE* out, std::FILE* err);

}  // namespace ostrel::recorder
