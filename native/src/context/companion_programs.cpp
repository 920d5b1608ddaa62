#include "context/companion_programs.hpp"

namespace ostrel::context {
namespace {

ArgumentSlot lit(const char* text) { return {ArgumentKind::Literal, text}; }
const ArgumentSlot kPath{ArgumentKind::Path, ""};
const ArgumentSlot kText{ArgumentKind::Text, ""};

}  // namespace

CompanionPrograms build_companion_programs() {
  CompanionPrograms programs;
  programs.shapes = {
      // device list; recording into a file with a device name
      {"binaries/sondrel", {lit("devices")}},
      {"binaries/sondrel", {kPath, kText}},
      // side files mixed into the recording's MP3
      {"binaries/ffmpeg",
       {lit("-y"), lit("-i"), kPath, lit("-i"), kPath, lit("-filter_complex"),
        lit("[0:a]pan=stereo|c0=c0|c1=c1[sys];[1:a]pan=stereo|c0=c0|c1=c0[mic];[sys][mic]amix=inputs=2:duration="
            "longest"),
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
  programs.cache_folders = {"recordings", "16-bit-wav"};
  programs.url_readers = {"binaries/ffmpeg", "binaries/ffprobe"};
  return programs;
}

}  // namespace ostrel::context
