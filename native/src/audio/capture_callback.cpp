#include "audio/capture_callback.hpp"

#include <algorithm>
#include <bit>
#include <iostream>

#include "audio/spectrum.hpp"

namespace ostrel::audio {

CaptureCallbackState::CaptureCallbackState(InputBuffer& buffer, SharedEventSender event_tx)
    : buffer_(buffer), event_tx_(std::move(event_tx)) {
  // Eight blocks of up to 4096 samples and the transform's first plan are
  // made here, not on the audio thread.
  spectrum_window_.reserve(8 * 4096);
  bins_.reserve(SPECTRUM_BINS_SENT);
  std::vector<float> silence(SPECTRUM_WINDOW_SAMPLES, 0.0f);
  (void)analyser_.analyse_into(silence, bins_, SPECTRUM_BINS_SENT);
}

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
  if (!analyser_.analyse_into(std::span<const float>(spectrum_window_.data(), n), bins_, SPECTRUM_BINS_SENT)) return;
  ResponseEvent event;
  event.spectrum = bins_;  // the event's own 50 pairs: the one allocation left here
  event.event_type = EventType::Spectrum;
  // The worker may hold the handle through a blocking send: never wait for it here.
  (void)event_tx_.try_send(std::move(event));
}

void CaptureCallbackState::on_error(const std::string& error) {
  std::cerr << "Stream error: " << error << '\n' << std::flush;
}

}  // namespace ostrel::audio
