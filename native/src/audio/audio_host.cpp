/*
 * Gives each device sample format a lowercase name and a byte width, marks the float formats, and
 * renders an input configuration as a single debug line.
 */
#include "audio/audio_host.hpp"

namespace ostrel::audio {

const char* sample_format_name(DeviceSampleFormat f) {
  switch (f) {
    case DeviceSampleFormat::I8: return "i8";
    case DeviceSampleFormat::I16: return "i16";
    case DeviceSampleFormat::I32: return "i32";
    case DeviceSampleFormat::I64: return "i64";
    case DeviceSampleFormat::U8: return "u8";
    case DeviceSampleFormat::U16: return "u16";
    case DeviceSampleFormat::U32: return "u32";
    case DeviceSampleFormat::U64: return "u64";
    case DeviceSampleFormat::F32: return "f32";
    case DeviceSampleFormat::F64: return "f64";
  }
  // Reached only for a value outside the enum, such as one cast from a stray byte.
  return "?";
}

std::uint16_t sample_format_bytes(DeviceSampleFormat f) {
  switch (f) {
    case DeviceSampleFormat::I8:
    case DeviceSampleFormat::U8: return 1;
    case DeviceSampleFormat::I16:
    case DeviceSampleFormat::U16: return 2;
    case DeviceSampleFormat::I32:
    case DeviceSampleFormat::U32:
    case DeviceSampleFormat::F32: return 4;
    case DeviceSampleFormat::I64:
    case DeviceSampleFormat::U64:
    case DeviceSampleFormat::F64: return 8;
  }
  // A width of 0 likewise marks a value outside the enum, so callers can tell it apart from every
  // real format.
  return 0;
}

bool is_float_format(DeviceSampleFormat f) { return f == DeviceSampleFormat::F32 || f == DeviceSampleFormat::F64; }

std::string debug_text(const InputConfig& config) {
  std::string buffer = "Unknown";
  // A range of 256 to 4096 renders as "Range { min: 256, max: 4096 }"; with no range the text
  // stays "Unknown".
  if (config.buffer_size) {
    buffer = "Range { min: " + std::to_string(config.buffer_size->min) +
             ", max: " + std::to_string(config.buffer_size->max) + " }";
  }
  return "InputConfig { channels: " + std::to_string(config.channels) +
         ", sample_rate: " + std::to_string(config.sample_rate) + ", buffer_size: " + buffer +
         ", sample_format: " + sample_format_name(config.sample_format) + " }";
}

}  // namespace ostrel::audio
