/*
 * Builds the live microphone stream and turns captured audio into recognised lines. create_stream
 * picks the input device, clamps its channel count and records the resulting WAV format. It then
 * installs a capture callback that feeds the shared input buffer. transcribe later writes that
 * buffer to the capture WAV file in the recorded format, reads the file back, decodes it and hands
 * the samples to the live recognition run. Until create_stream has set the format, transcribe
 * reads whatever file already sits at the WAV path.
 */
#include "audio/transcriber.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <utility>

#include "audio/capture_callback.hpp"
#include "audio/capture_wav.hpp"
#include "audio/decode.hpp"
#include "audio/file_bytes.hpp"
#include "audio/whisper_runs.hpp"

namespace ostrel::audio {

SampleFormat sample_format(DeviceSampleFormat format) {
  return is_float_format(format) ? SampleFormat::Float : SampleFormat::Int;
}

WavFormat wav_spec_from_config(const InputConfig& config) {
  WavFormat f;
  f.sample_rate = config.sample_rate;
  f.channels = config.channels;
  // Eight bits per byte of the device format, so F32 with 4 bytes gives 32-bit float samples.
  f.bits_per_sample = static_cast<std::uint16_t>(8 * sample_format_bytes(config.sample_format));
  f.sample_format = sample_format(config.sample_format);
  return f;
}

Transcriber::Transcriber(std::string model_path, std::string wav_path, InputBuffer& buffer)
    : model_path_(std::move(model_path)), wav_path_(std::move(wav_path)), buffer_(buffer) {}

Result<SpeechModel> Transcriber::load_whisper(const std::string& model_path) { return SpeechModel::load(model_path); }

Result<std::unique_ptr<InputStream>> Transcriber::create_stream(AudioHost& host, const AudioConfig& config,
                                                                SharedEventSender event_tx) {
  std::cout << "Model path: " << config.model_path << '\n' << std::flush;

  std::shared_ptr<InputDevice> device;
  if (config.device_name == "default") {
    device = host.default_input_device();
  } else {
    // A failed device listing is returned as the error; devices whose name cannot be read are
    // skipped, and the first exact match wins.
    for (auto& d : OSTREL_TRY(host.input_devices())) {
      auto name = d->name();
      if (name && name.value() == config.device_name) {
        device = d;
        break;
      }
    }
  }
  if (!device) return make_error("failed to find input device");

  std::cout << "Input device: " << OSTREL_TRY(device->name()) << '\n' << std::flush;

  auto input_config = device->default_input_config();
  if (!input_config) return make_error("Failed to get default input config");
  // Clamped before the WAV format is taken, so a 4-channel device records a 2-channel file.
  input_config->channels = std::min(input_config->channels, MAX_CAPTURE_CHANNELS);
  std::cout << "Default input config: " << debug_text(input_config.value()) << '\n' << std::flush;

  wav_format_ = wav_spec_from_config(input_config.value());

  if (input_config->sample_format != DeviceSampleFormat::F32) {
    return make_error(std::string("Unsupported sample format '") + sample_format_name(input_config->sample_format) +
                      "'");
  }
  // The callback holds its own shared reference to the callback state, which keeps that state
  // alive as long as the stream keeps the callback.
  auto state = std::make_shared<CaptureCallbackState>(buffer_, std::move(event_tx));
  return device->build_input_stream(
      input_config.value(), [state](std::span<const float> block) { state->on_data(block); },
      &CaptureCallbackState::on_error);
}

void Transcriber::clear_data() { buffer_.clear(); }

Result<std::vector<std::string>> Transcriber::transcribe(RecognitionState& state) {
  if (wav_format_) {
    // Copied under the buffer's lock only; capture goes on while the file is written.
    const std::vector<float> samples = buffer_.copy_samples();
    OSTREL_TRY(write_capture_wav(wav_path_, samples, *wav_format_));
  }
  auto bytes = read_whole_file(wav_path_);
  if (!bytes) return make_error("failed to load wav_file: " + bytes.error());
  // A zero skip decodes the whole capture.
  auto samples = decode(std::move(bytes.value()), std::chrono::nanoseconds(0));
  if (!samples) return make_error("failed to decode: " + samples.error());
  return transcribe_audio(state, std::move(samples.value()));
}

}  // namespace ostrel::audio
