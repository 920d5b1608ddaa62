#pragma once
// The capture buffer: every captured sample, interleaved as the device
// delivers it, until "Clear". Samples live in large fixed-size chunks that
// are only ever appended to, so the input callback's critical section is a
// small copy, and a reader copies only the short list of chunks under the
// lock and the samples themselves outside it.
//
// The callback never allocates: when its chunk is full it takes a spare one
// that was allocated, and its pages touched, on another thread (see
// SpareChunkKeeper). Only if no spare is ready does it allocate one itself,
// so that no sample is ever lost; fallback_allocations() counts those.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <span>
#include <thread>
#include <vector>

namespace ostrel::audio {

class InputBuffer {
 public:
  static constexpr std::size_t kChunkSamples = std::size_t{1} << 20;  // about 11 s of 48 kHz stereo

  void append(std::span<const float> block);
  // Every sample held now, oldest first.
  std::vector<float> copy_samples() const;
  std::size_t size() const;
  // Drops the samples; a spare chunk stays ready.
  void clear();

  // Off the audio thread: makes sure a spare chunk is ready for the next
  // append that fills its chunk.
  void prepare_spare();
  bool has_spare() const;
  std::uint64_t fallback_allocations() const { return fallbacks_.load(std::memory_order_relaxed); }

 private:
  friend class SpareChunkKeeper;
  using Chunk = std::shared_ptr<float[]>;
  using Wake = std::counting_semaphore<>;
  mutable std::mutex lock_;
  std::vector<Chunk> chunks_;  // all full but the last
  std::size_t size_ = 0;
  Chunk spare_;
  std::atomic<Wake*> keeper_{nullptr};  // told when the spare was taken
  std::atomic<std::uint64_t> fallbacks_{0};
};

// Keeps a spare chunk ready for a buffer from a thread of its own, for as
// long as it lives; a capture stream's owner keeps one beside the stream and
// drops it after the stream.
class SpareChunkKeeper {
 public:
  // Returns once the first spare is ready.
  explicit SpareChunkKeeper(InputBuffer& buffer);
  ~SpareChunkKeeper();
  SpareChunkKeeper(const SpareChunkKeeper&) = delete;
  SpareChunkKeeper& operator=(const SpareChunkKeeper&) = delete;

 private:
  InputBuffer& buffer_;
  InputBuffer::Wake wake_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The process-wide capture buffer, empty at start.
InputBuffer& input_buffer();

}  // namespace ostrel::audio
