#pragma once
// The live transcriber: builds the microphone stream and turns the capture
// buffer into timed lines through the capture WAV file.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_host.hpp"
#include "audio/input_buffer.hpp"
#include "audio/speech_model.hpp"
#include "audio/wav_format.hpp"
#include "base/result.hpp"
#include "core/capture_events.hpp"

namespace ostrel::audio {

// ALSA devices report up to 128 input channels; speech needs no more than two.
inline constexpr std::uint16_t MAX_CAPTURE_CHANNELS = 2;

struct AudioConfig {
  std::string device_name;  // "default" or an input device's exact name
  std::string model_path;   // only printed
};

SampleFormat sample_format(DeviceSampleFormat format);
WavFormat wav_spec_from_config(const InputConfig& config);

class Transcriber {
 public:
  Transcriber(std::string model_path, std::string wav_path, InputBuffer& buffer = input_buffer());

  static Result<SpeechModel> load_whisper(const std::string& model_path);

  // A stream that is built but not playing; records the device's format in
  // wav_format() even when the format is then refused.
  Result<std::unique_ptr<InputStream>> create_stream(AudioHost& host, const AudioConfig& config,
                                                     SharedEventSender event_tx);

  void clear_data();

  // Rewrites the capture WAV file (once a stream has been built), reads it
  // back, decodes and recognises it.
  Result<std::vector<std::string>> transcribe(RecognitionState& state);

  const std::string& model_path() const { return model_path_; }
  InputBuffer& buffer() { return buffer_; }
  const std::optional<WavFormat>& wav_format() const { return wav_format_; }

 private:
  std::string model_path_;
  std::string wav_path_;
  InputBuffer& buffer_;
  std::optional<WavFormat> wav_format_;
};

}  // namespace ostrel::audio
