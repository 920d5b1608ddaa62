#pragma once
// Audio input behind a small interface: the PortAudio host in the app, and
// file-backed or empty hosts in tests and benchmarks.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace ostrel::audio {

enum class DeviceSampleFormat : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

const char* sample_format_name(DeviceSampleFormat f);  // "i8", ..., "f32", "f64"
std::uint16_t sample_format_bytes(DeviceSampleFormat f);
bool is_float_format(DeviceSampleFormat f);

struct BufferSizeRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
};

// A device's default input configuration.
struct InputConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::optional<BufferSizeRange> buffer_size;  // none when the host does not say
  DeviceSampleFormat sample_format = DeviceSampleFormat::F32;
};

// "InputConfig { channels: 2, sample_rate: 48000, buffer_size: Unknown, sample_format: f32 }"
std::string debug_text(const InputConfig& config);

// One block of interleaved samples; called on the host's input thread.
using DataCallback = std::function<void(std::span<const float>)>;
using ErrorCallback = std::function<void(const std::string&)>;

class InputStream {
 public:
  virtual ~InputStream() = default;
  // Both are no-ops in the state they lead to.
  virtual Result<void> play() = 0;
  virtual Result<void> pause() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual Result<std::string> name() const = 0;
  virtual Result<InputConfig> default_input_config() const = 0;
  // A 32-bit float stream with the config's channels and rate, built but not playing.
  virtual Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config, DataCallback on_data,
                                                                  ErrorCallback on_error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  virtual std::shared_ptr<InputDevice> default_input_device() = 0;  // null when there is none
  virtual Result<std::vector<std::shared_ptr<InputDevice>>> input_devices() = 0;
};

// The process-wide PortAudio host (ALSA, and PulseAudio where it runs),
// initialised on first use and kept until the process ends.
std::shared_ptr<AudioHost> default_audio_host();

}  // namespace ostrel::audio
