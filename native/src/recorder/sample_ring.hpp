#pragma once
// Hands samples from the sound server's callbacks to a file-writing thread
// without locks: one producer, one consumer, fixed capacity.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel::recorder {

class SampleRing {
 public:
  // Capacity in samples, rounded up to a power of two.
  explicit SampleRing(std::size_t capacity);

  // Producer side. Copies all of `count` samples or none; a null `data` writes
  // silence (the server's way of reporting a gap).
  bool push(const float* data, std::size_t count);
  std::size_t free_space() const;
  // Wakes the consumer; cheap when it is not waiting.
  void notify();

  // Consumer side. Copies at most `max` samples, oldest first.
  std::size_t pop(float* out, std::size_t max);
  std::size_t available() const;
  // Waits until samples may be available or notify() was called since `seen`
  // was read from wake_count().
  void wait(std::uint32_t seen) const { wake_.wait(seen, std::memory_order_acquire); }
  std::uint32_t wake_count() const { return wake_.load(std::memory_order_acquire); }

 private:
  std::vector<float> buffer_;
  std::size_t mask_;
  std::atomic<std::size_t> written_{0};
  std::atomic<std::size_t> read_{0};
  std::atomic<std::uint32_t> wake_{0};
};

}  // namespace ostrel::recorder
