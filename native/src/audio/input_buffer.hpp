#pragma once
// The capture buffer: every captured sample, interleaved as the device
// delivers it, until "Clear". Samples live in large fixed-size chunks that
// are only ever appended to, so the input callback's critical section is a
// small copy, and a reader copies only the short list of chunks under the
// lock and the samples themselves outside it.
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace ostrel::audio {

class InputBuffer {
 public:
  void append(std::span<const float> block);
  // Every sample held now, oldest first.
  std::vector<float> copy_samples() const;
  std::size_t size() const;
  void clear();

 private:
  static constexpr std::size_t kChunkSamples = std::size_t{1} << 20;  // about 11 s of 48 kHz stereo
  using Chunk = std::shared_ptr<float[]>;
  mutable std::mutex lock_;
  std::vector<Chunk> chunks_;  // all full but the last
  std::size_t size_ = 0;
};

// The process-wide capture buffer, empty at start.
InputBuffer& input_buffer();

}  // namespace ostrel::audio
