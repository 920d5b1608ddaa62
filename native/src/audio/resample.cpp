/*
 * Converts between rates by linear interpolation in exact integer steps. The rate ratio is reduced
 * to up_:down_, and each output advances the input position by down_/up_, kept as a whole part in
 * pos_ and a remainder frac_ over up_, so no drift builds up. Input is buffered in pending_, with
 * base_ as the absolute index of its first sample, and trimmed as the position passes it.
 */
#include "audio/resample.hpp"

#include <numeric>

namespace ostrel::audio {

LinearResampler::LinearResampler(std::uint32_t from_rate, std::uint32_t to_rate) {
  // A zero rate makes the resampler a pass-through.
  if (from_rate == 0 || to_rate == 0) from_rate = to_rate = 1;
  const std::uint64_t g = std::gcd(from_rate, to_rate);
  up_ = static_cast<std::int64_t>(to_rate / g);
  down_ = static_cast<std::int64_t>(from_rate / g);
  // E.g. for 44100 to 16000: g = 100, up 160 and down 441, so each output moves 2 samples plus
  // 121/160.
  whole_step_ = static_cast<std::size_t>(down_ / up_);
  frac_step_ = down_ % up_;
}

void LinearResampler::emit(std::vector<std::int16_t>& out, bool at_end) {
  const std::size_t have = base_ + pending_.size();
  // An output needs its sample and the next one; at the end the last sample is used alone.
  while (pos_ + 1 < have || (at_end && pos_ < have)) {
    const std::int64_t a = pending_[pos_ - base_];
    const std::int64_t b = pos_ + 1 < have ? pending_[pos_ + 1 - base_] : a;
    // The blend truncates toward zero; e.g. a = 0, b = 300 and frac 1 of 3 give 100.
    out.push_back(static_cast<std::int16_t>(a + (b - a) * frac_ / up_));
    pos_ += whole_step_;
    frac_ += frac_step_;
    if (frac_ >= up_) {
      frac_ -= up_;
      ++pos_;
    }
  }
  // Keep only what later outputs can still need.
  const std::size_t drop = std::min(pos_ - base_, pending_.size());
  // drop is capped at pending_'s size because a step can jump past every buffered sample; base_
  // then catches up to pos_ over later calls.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(drop));
  base_ += drop;
}

void LinearResampler::push(std::span<const std::int16_t> in, std::vector<std::int16_t>& out) {
  // Same-rate input bypasses pending_, so finish then emits nothing.
  if (up_ == down_) {  // same rate: every frame passes as it is
    out.insert(out.end(), in.begin(), in.end());
    return;
  }
  pending_.insert(pending_.end(), in.begin(), in.end());
  emit(out, false);
}

void LinearResampler::finish(std::vector<std::int16_t>& out) { emit(out, true); }

std::vector<std::int16_t> resample_linear(std::span<const std::int16_t> in, std::uint32_t from_rate,
                                          std::uint32_t to_rate) {
  std::vector<std::int16_t> out;
  LinearResampler r(from_rate, to_rate);
  r.push(in, out);
  r.finish(out);
  return out;
}

}  // namespace ostrel::audio
