#pragma once
// Hosts without a sound card: a device that plays interleaved samples (from
// memory or a WAV file) as capture blocks on its own thread, and a host with
// no input device at all.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_host.hpp"
#include "base/result.hpp"

namespace ostrel::audio {

struct FileDeviceOptions {
  std::vector<float> samples;  // interleaved
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 48000;
  std::size_t block_frames = 512;
  double pace = 0.0;  // 1.0 = real time, 0 = as fast as the callback takes them
  std::string name = "file input";
  // What the device reports, when it differs from what it delivers
  // (a format the worker must refuse, or ALSA's 128 channels).
  std::optional<DeviceSampleFormat> reported_format;
  std::optional<std::uint16_t> reported_channels;
};

// Reads a WAV (or any libsndfile) file as interleaved floats.
Result<FileDeviceOptions> file_device_options(const std::filesystem::path& path);

// A host whose default and only input device plays `options.samples` once.
// A stream may ask for fewer channels than the data has: it gets the first ones.
std::shared_ptr<AudioHost> make_file_input_host(FileDeviceOptions options);

// A host with no input device.
std::shared_ptr<AudioHost> make_null_input_host();

}  // namespace ostrel::audio
