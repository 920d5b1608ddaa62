#include "audio/input_buffer.hpp"

#include <utility>

namespace ostrel::audio {

void InputBuffer::append(std::span<const float> block) {
  if (block.empty()) return;
  auto piece = std::make_shared<const std::vector<float>>(block.begin(), block.end());
  std::lock_guard lock(lock_);
  pieces_.push_back(std::move(piece));
  size_ += block.size();
}

std::vector<float> InputBuffer::copy_samples() const {
  std::vector<Piece> pieces;
  std::size_t size = 0;
  {
    std::lock_guard lock(lock_);
    pieces = pieces_;
    size = size_;
  }
  std::vector<float> out;
  out.reserve(size);
  for (const auto& p : pieces) out.insert(out.end(), p->begin(), p->end());
  return out;
}

std::size_t InputBuffer::size() const {
  std::lock_guard lock(lock_);
  return size_;
}

void InputBuffer::clear() {
  std::vector<Piece> gone;
  {
    std::lock_guard lock(lock_);
    gone.swap(pieces_);
    size_ = 0;
  }
}

InputBuffer& input_buffer() {
  static InputBuffer buffer;
  return buffer;
}

}  // namespace ostrel::audio
