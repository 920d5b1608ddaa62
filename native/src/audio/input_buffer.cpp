#include "audio/input_buffer.hpp"

#include <algorithm>
#include <utility>

namespace ostrel::audio {

void InputBuffer::append(std::span<const float> block) {
  while (!block.empty()) {
    {
      std::lock_guard lock(lock_);
      if (chunks_.size() * kChunkSamples > size_) {  // the last chunk has room
        const std::size_t used = size_ - (chunks_.size() - 1) * kChunkSamples;
        const std::size_t n = std::min(block.size(), kChunkSamples - used);
        std::copy_n(block.data(), n, chunks_.back().get() + used);
        size_ += n;
        block = block.subspan(n);
        continue;
      }
      if (spare_) {
        chunks_.push_back(std::move(spare_));  // capacity was reserved with the spare
        if (Wake* keeper = keeper_.load(std::memory_order_acquire)) keeper->release();
        continue;
      }
    }
    // No spare ready: allocate here rather than lose samples. Outside the
    // lock, uninitialised: only written samples are ever read.
    fallbacks_.fetch_add(1, std::memory_order_relaxed);
    auto fresh = std::make_shared_for_overwrite<float[]>(kChunkSamples);
    std::lock_guard lock(lock_);
    if (chunks_.size() * kChunkSamples <= size_) chunks_.push_back(std::move(fresh));
  }
}

void InputBuffer::prepare_spare() {
  {
    std::lock_guard lock(lock_);
    if (spare_ && chunks_.capacity() > chunks_.size()) return;
  }
  auto fresh = std::make_shared_for_overwrite<float[]>(kChunkSamples);
  // Every page written now, so the callback never takes a page fault on it.
  std::fill_n(fresh.get(), kChunkSamples, 0.0f);
  std::lock_guard lock(lock_);
  if (chunks_.capacity() < chunks_.size() + 2) chunks_.reserve(2 * chunks_.size() + 4);
  if (!spare_) spare_ = std::move(fresh);
}

bool InputBuffer::has_spare() const {
  std::lock_guard lock(lock_);
  return spare_ != nullptr;
}

SpareChunkKeeper::SpareChunkKeeper(InputBuffer& buffer) : buffer_(buffer) {
  buffer_.prepare_spare();
  buffer_.keeper_.store(&wake_, std::memory_order_release);
  thread_ = std::thread([this] {
    while (true) {
      wake_.acquire();
      if (stop_.load(std::memory_order_acquire)) return;
      buffer_.prepare_spare();
    }
  });
}

SpareChunkKeeper::~SpareChunkKeeper() {
  buffer_.keeper_.store(nullptr, std::memory_order_release);
  stop_.store(true, std::memory_order_release);
  wake_.release();
  thread_.join();
}

std::vector<float> InputBuffer::copy_samples() const {
  std::vector<Chunk> chunks;
  std::size_t size = 0;
  {
    std::lock_guard lock(lock_);
    chunks = chunks_;
    size = size_;
  }
  // Samples below `size` are never written again, so they are read without the lock.
  std::vector<float> out(size);
  for (std::size_t i = 0, offset = 0; offset < size; ++i, offset += kChunkSamples) {
    std::copy_n(chunks[i].get(), std::min(kChunkSamples, size - offset), out.data() + offset);
  }
  return out;
}

std::size_t InputBuffer::size() const {
  std::lock_guard lock(lock_);
  return size_;
}

void InputBuffer::clear() {
  std::vector<Chunk> gone;
  {
    std::lock_guard lock(lock_);
    gone.swap(chunks_);
    chunks_.reserve(4);  // the spare's place, so taking it never allocates
    size_ = 0;
  }
}

InputBuffer& input_buffer() {
  static InputBuffer buffer;
  return buffer;
}

}  // namespace ostrel::audio
