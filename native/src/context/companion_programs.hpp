#pragma once
// The companion programs' command lines the page may run: each program takes
// only the argument shapes the interface uses. Files a program reads lie in
// the allowed folders below the application cache or were picked or dropped
// by the user; files it writes lie in those folders only.
#include <string>
#include <vector>

namespace ostrel::context {

enum class ArgumentKind {
  Literal,     // exactly the given text
  InputPath,   // a file the program reads, checked and resolved before it sees it
  OutputPath,  // a file the program writes (or the base name of files it writes), likewise
  Text,        // any text (a device name)
};

struct ArgumentSlot {
  ArgumentKind kind;
  std::string literal;  // for Literal
};

struct ProgramShape {
  std::string program;  // "binaries/ffmpeg", ...
  std::vector<ArgumentSlot> slots;
};

struct CompanionPrograms {
  std::vector<ProgramShape> shapes;
  // Folders below the application cache that path arguments may lie in
  // (never the folder itself).
  std::vector<std::string> cache_folders;
  // Programs that would read a path as a protocol URL: their paths get a
  // "file:" prefix.
  std::vector<std::string> url_readers;
};

// The demuxers ffmpeg and ffprobe may use for an input: WAV, MP3, the MP4
// family (m4a), Ogg, FLAC, Matroska/WebM and raw AAC.
inline constexpr const char* kInputFormats = "wav,mp3,mov,mp4,m4a,ogg,flac,matroska,webm,aac";

CompanionPrograms build_companion_programs();

}  // namespace ostrel::context
