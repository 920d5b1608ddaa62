/*
 * Admits a companion program only command lines that match a fixed table of argument shapes, where
 * each slot is an exact literal, a path that the caller's callback checks, or free text.
 * shape_arguments walks the table in order, takes the first entry for the program whose length and
 * literals match, and swaps each path argument for the real path the callback returns. That path
 * gets a "file:" prefix for ffmpeg and ffprobe. Separately, scope_allows_program reads
 * permission-scope JSON to decide whether the program may run at all, and a deny entry beats any
 * allow entry.
 */
#include "shell/services/program_policy.hpp"

namespace ostrel::shell {
namespace {

// Literal slots must equal their text exactly, Path slots go through the caller's path check, and
// Text slots pass through unchanged apart from the NUL test.
enum class SlotKind { Literal, Path, Text };

struct Slot {
  SlotKind kind;
  // Defaults to "" so kPath and kText can be built from the kind alone; only Literal slots read
  // it.
  const char* literal = "";
};

struct Shape {
  const char* program;
  std::vector<Slot> slots;
};

Slot lit(const char* text) { return {SlotKind::Literal, text}; }
const Slot kPath{SlotKind::Path};
const Slot kText{SlotKind::Text};

// Built once on first use as a function-local static. The two sondrel shapes differ only in
// length: {"devices"} has one slot and {path, name} has two, so the size test alone tells them
// apart.
const std::vector<Shape>& shapes() {
  static const std::vector<Shape> table = {
      // device list; recording into a file with a device name
      {"binaries/sondrel", {lit("devices")}},
      {"binaries/sondrel", {kPath, kText}},
      // side files mixed into the recording's MP3
      {"binaries/ffmpeg",
       {lit("-y"), lit("-i"), kPath, lit("-i"), kPath, lit("-filter_complex"),
        lit("[0:a]pan=stereo|c0=c0|c1=c1[sys];[1:a]pan=stereo|c0=c0|c1=c0[mic];[sys][mic]amix=inputs=2:duration=longest"),
        lit("-c:a"), lit("libmp3lame"), lit("-b:a"), lit("192k"), kPath}},
      // live WAV side files converted to 16 kHz mono for recognition
      {"binaries/ffmpeg",
       {lit("-y"), lit("-i"), kPath, lit("-i"), kPath, lit("-filter_complex"),
        lit("[0:a]pan=mono|c0=0.5*c0+0.5*c1[a1];[1:a]pan=mono|c0=c0[a2];[a1][a2]amix=inputs=2:weights=1 1[out]"),
        lit("-map"), lit("[out]"), lit("-c:a"), lit("pcm_s16le"), lit("-ar"), lit("16000"), lit("-ac"), lit("1"),
        kPath}},
      // duration
      {"binaries/ffprobe",
       {lit("-i"), kPath, lit("-show_entries"), lit("format=duration"), lit("-of"),
        lit("default=noprint_wrappers=1:nokey=1")}},
  };
  return table;
}

// Sizes must be equal, so a shape never accepts extra or missing trailing arguments. Only literals
// are compared here, and paths are checked afterwards. For example, args {"devices"} fails {kPath,
// kText} on size before any text is compared.
bool literals_match(const Shape& shape, const std::vector<std::string>& args) {
  if (shape.slots.size() != args.size()) return false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (shape.slots[i].kind == SlotKind::Literal && args[i] != shape.slots[i].literal) return false;
  }
  return true;
}

}  // namespace

ostrel::Result<std::vector<std::string>> shape_arguments(const std::string& program,
                                                         const std::vector<std::string>& args,
                                                         const PathArgumentCheck& check_path) {
  bool url_reader = program == "binaries/ffmpeg" || program == "binaries/ffprobe";
  for (const auto& shape : shapes()) {
    // The first shape whose literals match decides the outcome: a failing path check there returns
    // an error without trying any later shape.
    if (program != shape.program || !literals_match(shape, args)) continue;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      // Checked on every argument, but literals have already matched, so in practice this catches
      // NULs in path and text slots.
      if (arg.find('\0') != std::string::npos) return make_error("argument contains a NUL byte");
      if (shape.slots[i].kind != SlotKind::Path) {
        out.push_back(arg);
        continue;
      }
      auto real = check_path(arg);
      if (!real) return make_error(real.error());
      // A real path /tmp/c/recordings/a.mp3 becomes "file:/tmp/c/recordings/a.mp3" for ffmpeg and
      // ffprobe, while sondrel gets the bare path.
      out.push_back(url_reader ? "file:" + real->string() : real->string());
    }
    return out;
  }
  // Reached for an unknown program too, since no table entry names it.
  return make_error("command line not allowed for " + program);
}

bool scope_allows_program(const std::vector<nlohmann::json>& allow, const std::vector<nlohmann::json>& deny,
                          const std::string& program) {
  auto names = [&](const nlohmann::json& entry) {
    return entry.is_object() && entry.value("name", std::string()) == program;
  };
  // Deny is scanned first, so a name that appears in both lists is refused.
  for (const auto& entry : deny) {
    if (names(entry)) return false;
  }
  for (const auto& entry : allow) {
    // An allow entry counts only with "sidecar" set to true, and a missing key defaults to false.
    if (names(entry) && entry.value("sidecar", false)) return true;
  }
  return false;
}

}  // namespace ostrel::shell
