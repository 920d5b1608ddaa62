/*
 * Implements a single-producer, single-consumer ring of floats over a power-of-two buffer, indexed
 * by two counters that only grow and are masked into the buffer. The producer calls push and then
 * notify. The consumer reads wake_count, checks available, pops, and waits on the count it read.
 * Each side stores its counter with release and the other loads it with acquire, so the samples
 * copied before a store are visible after the matching load.
 */
#include "recorder/sample_ring.hpp"

#include <algorithm>
#include <bit>

namespace ostrel::recorder {

SampleRing::SampleRing(std::size_t capacity)
    : buffer_(std::bit_ceil(std::max<std::size_t>(capacity, 2))), mask_(buffer_.size() - 1) {}

std::size_t SampleRing::free_space() const {
  // The difference of the counters is the fill level even after they wrap, because unsigned
  // subtraction is modular.
  return buffer_.size() - (written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
}

std::size_t SampleRing::available() const {
  return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
}

bool SampleRing::push(const float* data, std::size_t count) {
  if (count > free_space()) return false;
  const std::size_t at = written_.load(std::memory_order_relaxed);
  const std::size_t start = at & mask_;
  // `first` runs up to the buffer's end and the rest wraps to index 0: with size 8, at 14 and
  // count 5, start is 6, two samples go at 6 and 7 and three go at 0.
  const std::size_t first = std::min(count, buffer_.size() - start);
  if (data) {
    std::copy_n(data, first, buffer_.begin() + start);
    std::copy_n(data + first, count - first, buffer_.begin());
  } else {
    std::fill_n(buffer_.begin() + start, first, 0.0f);
    std::fill_n(buffer_.begin(), count - first, 0.0f);
  }
  // Published only after the copy, so the consumer never reads samples that are not written yet.
  written_.store(at + count, std::memory_order_release);
  return true;
}

void SampleRing::notify() {
  wake_.fetch_add(1, std::memory_order_release);
  wake_.notify_one();
}

std::size_t SampleRing::pop(float* out, std::size_t max) {
  const std::size_t at = read_.load(std::memory_order_relaxed);
  // Clamped to what is available, so an empty ring or a `max` of 0 returns 0 and moves nothing.
  const std::size_t count = std::min(max, written_.load(std::memory_order_acquire) - at);
  const std::size_t start = at & mask_;
  const std::size_t first = std::min(count, buffer_.size() - start);
  std::copy_n(buffer_.begin() + start, first, out);
  std::copy_n(buffer_.begin(), count - first, out + first);
  read_.store(at + count, std::memory_order_release);
  return count;
}

}  // namespace ostrel::recorder
