#pragma once
// The capture WAV file: the hand-over point between live capture and the
// decoder, rewritten (truncated) from the whole capture buffer before each
// live transcription. Samples are interleaved by channel, oldest first.
//
// The caller passes a copy of the capture buffer, so capture goes on while
// the file is written; blocks captured meanwhile are not in this file.
#include <filesystem>
#include <span>

#include "audio/wav_format.hpp"
#include "base/result.hpp"

namespace ostrel::audio {

// Creates the file with a header for `format`, writes every sample, then
// finalises the header's sizes. An empty buffer gives a valid file with no
// samples. A trailing partial frame is dropped. Fails when the file cannot be
// created, written whole or finalised; whatever stood there before may remain.
Result<void> write_capture_wav(const std::filesystem::path& path, std::span<const float> samples,
                               const WavFormat& format);

}  // namespace ostrel::audio
