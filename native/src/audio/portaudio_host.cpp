/*
 * Implements the audio host interfaces over PortAudio. default_audio_host initialises the library
 * once per process and hands out one shared host. Devices are plain indexes whose info is looked
 * up again on every call, so a device that has gone shows up as an error. build_input_stream opens
 * a stopped float32 input stream whose callback passes each interleaved block to the data callback
 * and reports input overflow to the error callback. play and pause start or stop that stream and
 * do nothing when it is already in the wanted state.
 */
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <portaudio.h>

#include "audio/audio_host.hpp"
#include "audio/sound_library_log.hpp"

namespace ostrel::audio {
namespace {

std::string pa_error(PaError e) { return Pa_GetErrorText(e); }

struct StreamCloser {
  // Aborting rather than stopping drops pending buffers without waiting; the stream is then
  // closed.
  void operator()(PaStream* s) const {
    Pa_AbortStream(s);
    Pa_CloseStream(s);
  }
};

class PortAudioStream final : public InputStream {
 public:
  PortAudioStream(std::uint16_t channels, DataCallback on_data, ErrorCallback on_error)
      : channels_(channels), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

  Result<void> open(PaDeviceIndex device, const InputConfig& config) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (!info) return make_error("input device is gone");
    PaStreamParameters in{};
    in.device = device;
    in.channelCount = config.channels;
    in.sampleFormat = paFloat32;
    in.suggestedLatency = info->defaultLowInputLatency;
    PaStream* raw = nullptr;
    // `this` is the callback's user pointer, so the stream object must stay at one address;
    // build_input_stream keeps it on the heap. The stream opens stopped, and play starts it.
    PaError e = Pa_OpenStream(&raw, &in, nullptr, config.sample_rate, paFramesPerBufferUnspecified, paNoFlag,
                              &PortAudioStream::on_block, this);
    if (e != paNoError) return make_error(pa_error(e));
    stream_.reset(raw);
    return {};
  }

  Result<void> play() override {
    // Pa_IsStreamStopped gives 1 when stopped, 0 when running, and a negative error code
    // otherwise; a running stream is left as it is.
    const PaError stopped = Pa_IsStreamStopped(stream_.get());
    if (stopped < 0) return make_error(pa_error(stopped));
    if (stopped == 0) return {};
    PaError e = Pa_StartStream(stream_.get());
    if (e != paNoError) return make_error(pa_error(e));
    return {};
  }

  Result<void> pause() override {
    const PaError stopped = Pa_IsStreamStopped(stream_.get());
    if (stopped < 0) return make_error(pa_error(stopped));
    // Already stopped, so there is nothing to do.
    if (stopped == 1) return {};
    PaError e = Pa_StopStream(stream_.get());
    if (e != paNoError) return make_error(pa_error(e));
    return {};
  }

 private:
  // Runs on PortAudio's own thread for each block, so both callbacks are invoked there.
  static int on_block(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags status, void* user) {
    auto* self = static_cast<PortAudioStream*>(user);
    // Overflow is reported, and the block is still delivered.
    if (status & paInputOverflow) self->on_error_("input overflow");
    if (input) {
      // The data is interleaved, so a block of 256 frames at 2 channels is 512 floats.
      self->on_data_(std::span<const float>(static_cast<const float*>(input), frames * self->channels_));
    }
    // Always continues; the stream stops only through pause or closing.
    return paContinue;
  }

  std::uint16_t channels_;
  DataCallback on_data_;
  ErrorCallback on_error_;
  std::unique_ptr<PaStream, StreamCloser> stream_;  // last: closed before the callbacks go
};

class PortAudioDevice final : public InputDevice {
 public:
  explicit PortAudioDevice(PaDeviceIndex index) : index_(index) {}

  Result<std::string> name() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (!info || !info->name) return make_error("device name is not available");
    return std::string(info->name);
  }

  Result<InputConfig> default_input_config() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (!info || info->maxInputChannels <= 0 || !(info->defaultSampleRate > 0)) {
      return make_error("device has no input configuration");
    }
    InputConfig c;
    // Clamped so the count fits 16 bits; the default rate is rounded, e.g. 44100.0 to 44100.
    c.channels = static_cast<std::uint16_t>(std::min(info->maxInputChannels, 0xFFFF));
    c.sample_rate = static_cast<std::uint32_t>(std::lround(info->defaultSampleRate));
    // PortAudio converts every device format to 32-bit float for us.
    c.sample_format = DeviceSampleFormat::F32;
    return c;
  }

  Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config, DataCallback on_data,
                                                          ErrorCallback on_error) override {
    auto stream = std::make_unique<PortAudioStream>(config.channels, std::move(on_data), std::move(on_error));
    OSTREL_TRY(stream->open(index_, config));
    return std::unique_ptr<InputStream>(std::move(stream));
  }

 private:
  PaDeviceIndex index_;
};

class PortAudioHost final : public AudioHost {
 public:
  // The result of Pa_Initialize; when it failed, no default device is offered and listing reports
  // its error text.
  explicit PortAudioHost(PaError init) : init_(init) {}
  // No Pa_Terminate: the capture worker is never joined and may hold a
  // stream until the process ends.

  std::shared_ptr<InputDevice> default_input_device() override {
    if (init_ != paNoError) return nullptr;
    PaDeviceIndex index = Pa_GetDefaultInputDevice();
    if (index == paNoDevice) return nullptr;
    return std::make_shared<PortAudioDevice>(index);
  }

  Result<std::vector<std::shared_ptr<InputDevice>>> input_devices() override {
    if (init_ != paNoError) return make_error(pa_error(init_));
    // A negative count is an error code.
    PaDeviceIndex count = Pa_GetDeviceCount();
    if (count < 0) return make_error(pa_error(count));
    std::vector<std::shared_ptr<InputDevice>> devices;
    for (PaDeviceIndex i = 0; i < count; ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      // Devices without input channels are left out.
      if (info && info->maxInputChannels > 0) devices.push_back(std::make_shared<PortAudioDevice>(i));
    }
    return devices;
  }

 private:
  PaError init_;
};

}  // namespace

std::shared_ptr<AudioHost> default_audio_host() {
  // A function-local static, so initialisation runs once even when first calls are concurrent, and
  // later calls share the same host.
  static const std::shared_ptr<AudioHost> host = [] {
    route_sound_library_messages();
    return std::make_shared<PortAudioHost>(Pa_Initialize());
  }();
  return host;
}

}  // namespace ostrel::audio
