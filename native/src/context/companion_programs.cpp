#include "context/companion_programs.hpp"

namespace ostrel::context {
namespace {

ArgumentSlot lit(const char* text) { return {ArgumentKind::Literal, text}; }
const ArgumentSlot kIn{ArgumentKind::InputPath, ""};
const ArgumentSlot kOut{ArgumentKind::OutputPath, ""};
const ArgumentSlot kText{ArgumentKind::Text, ""};

// Every input names its demuxer allow list (the audio containers recordings
// and imports come in) and the file protocol only, so a playlist or a
// reference file cannot make ffmpeg or ffprobe read any other file.
std::vector<ArgumentSlot> input() {
  return {lit("-format_whitelist"), lit(kInputFormats), lit("-protocol_whitelist"), lit("file"), lit("-i"), kIn};
}

std::vector<ArgumentSlot> join(std::initializer_list<std::vector<ArgumentSlot>> parts) {
  std::vector<ArgumentSlot> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace

CompanionPrograms build_companion_programs() {
  CompanionPrograms programs;
  programs.shapes = {
      // device list; recording into files named after a path
      {"binaries/sondrel", {lit("devices")}},
      {"binaries/sondrel", {kOut, kText}},
      // side files mixed into the recording's MP3
      {"binaries/ffmpeg",
       join({{lit("-y")}, input(), input(),
             {lit("-filter_complex"),
              lit("[0:a]pan=stereo|c0=c0|c1=c1[sys];[1:a]pan=stereo|c0=c0|c1=c0[mic];[sys][mic]amix=inputs=2:duration="
                  "longest"),
              lit("-c:a"), lit("libmp3lame"), lit("-b:a"), lit("192k"), kOut}})},
      // live WAV side files converted to 16 kHz mono for recognition
      {"binaries/ffmpeg",
       join({{lit("-y")}, input(), input(),
             {lit("-filter_complex"),
              lit("[0:a]pan=mono|c0=0.5*c0+0.5*c1[a1];[1:a]pan=mono|c0=c0[a2];[a1][a2]amix=inputs=2:weights=1 1[out]"),
              lit("-map"), lit("[out]"), lit("-c:a"), lit("pcm_s16le"), lit("-ar"), lit("16000"), lit("-ac"), lit("1"),
              kOut}})},
      // one side track alone into the MP3 (the other one lost), mono spread to both channels
      {"binaries/ffmpeg",
       join({{lit("-y")}, input(), {lit("-ac"), lit("2"), lit("-c:a"), lit("libmp3lame"), lit("-b:a"), lit("192k"), kOut}})},
      // a recording without live side files (an import, a recovered one) converted for recognition
      {"binaries/ffmpeg",
       join({{lit("-y")}, input(),
             {lit("-c:a"), lit("pcm_s16le"), lit("-ar"), lit("16000"), lit("-ac"), lit("1"), kOut}})},
      // duration
      {"binaries/ffprobe",
       join({input(),
             {lit("-show_entries"), lit("format=duration"), lit("-of"), lit("default=noprint_wrappers=1:nokey=1")}})},
  };
  programs.cache_folders = {"recordings", "16-bit-wav"};
  programs.url_readers = {"binaries/ffmpeg", "binaries/ffprobe"};
  return programs;
}

}  // namespace ostrel::context
