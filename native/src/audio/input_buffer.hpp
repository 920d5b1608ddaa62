#pragma once
// The capture buffer: every captured sample, interleaved as the device
// delivers it, until "Clear". Blocks are kept as immutable pieces so the
// input callback's critical section is one append, and a reader copies only
// the list of pieces under the lock.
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
  using Piece = std::shared_ptr<const std::vector<float>>;
  mutable std::mutex lock_;
  std::vector<Piece> pieces_;
  std::size_t size_ = 0;
};

// The process-wide capture buffer, empty at start.
InputBuffer& input_buffer();

}  // namespace ostrel::audio
