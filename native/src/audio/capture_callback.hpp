#pragma once
// The data and error callbacks of one capture stream. The data callback
// appends each block to the capture buffer and, on every eighth block, offers
// a spectrum event without waiting: a busy or full event channel costs that
// spectrum, never samples.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "audio/input_buffer.hpp"
#include "audio/spectrum.hpp"
#include "core/capture_events.hpp"

namespace ostrel::audio {

class CaptureCallbackState {
 public:
  CaptureCallbackState(InputBuffer& buffer, SharedEventSender event_tx);

  void on_data(std::span<const float> block);
  static void on_error(const std::string& error);

 private:
  void offer_spectrum();

  InputBuffer& buffer_;
  SharedEventSender event_tx_;
  std::vector<float> spectrum_window_;  // only this callback touches these
  SpectrumAnalyser analyser_;
  Spectrum bins_;
  std::uint64_t callback_count_ = 0;
};

}  // namespace ostrel::audio
