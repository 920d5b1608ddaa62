#include "audio/capture_callback.hpp"

#include <algorithm>
#include <bit>
#include <iostream>

#include "audio/spectrum.hpp"

namespace ostrel::audio {

void CaptureCallbackState::on_data(std::span<const float> block) {
  buffer_.append(block);
  spectrum_window_.insert(spectrum_window_.end(), block.begin(), block.end());
  if (callback_count_ % SPECTRUM_EVERY_N_CALLBACKS == 0) {
    offer_spectrum();
    spectrum_window_.clear();
  }
  ++callback_count_;
}

void CaptureCallbackState::offer_spectrum() {
  // Devices deliver blocks of any size (ALSA: 95 frames): the oldest power of
  // two that fits keeps their spectra coming. Non-finite values cost only the spectrum.
  const std::size_t n = std::bit_floor(std::min(spectrum_window_.size(), SPECTRUM_WINDOW_SAMPLES));
  auto spectrum = analyser_.analyse(std::span<const float>(spectrum_window_.data(), n));
  if (!spectrum) return;
  if (spectrum->size() > SPECTRUM_BINS_SENT) spectrum->resize(SPECTRUM_BINS_SENT);
  ResponseEvent event;
  event.spectrum = std::move(spectrum.value());
  event.event_type = EventType::Spectrum;
  // The worker may hold the handle through a blocking send: never wait for it here.
  (void)event_tx_.try_send(std::move(event));
}

void CaptureCallbackState::on_error(const std::string& error) {
  std::cerr << "Stream error: " << error << '\n' << std::flush;
}

}  // namespace ostrel::audio
