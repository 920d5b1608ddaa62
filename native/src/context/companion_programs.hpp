#pragma once
// The companion programs' command lines the page may run: each program takes
// only the argument shapes the interface uses, and its path arguments must lie
// in the allowed folders below the application cache (or be files the user
// picked or dropped).
#include <string>
#include <vector>

namespace ostrel::context {

enum class ArgumentKind {
  Literal,  // exactly the given text
  Path,     // a file path, checked and resolved before the program sees it
  Text,     // any text (a device name)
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

CompanionPrograms build_companion_programs();

}  // namespace ostrel::context
