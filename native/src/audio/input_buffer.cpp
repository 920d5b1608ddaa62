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
    }
    // Allocated outside the lock, uninitialised: only written samples are ever read.
    auto fresh = std::make_shared_for_overwrite<float[]>(kChunkSamples);
    std::lock_guard lock(lock_);
    if (chunks_.size() * kChunkSamples <= size_) chunks_.push_back(std::move(fresh));
  }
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
    size_ = 0;
  }
}

InputBuffer& input_buffer() {
  static InputBuffer buffer;
  return buffer;
}

}  // namespace ostrel::audio
