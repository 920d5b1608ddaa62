#include "recorder/capture_track.hpp"

#include <algorithm>
#include <vector>

#include "recorder/aac_file.hpp"
#include "recorder/wav_file.hpp"

namespace ostrel::recorder {

namespace {
// Room for a stall of the disk or the encoder (a busy machine can hold the
// writing thread back for seconds) before the server has to keep the samples
// itself.
constexpr int kRingSeconds = 30;
// How often the server hands over samples: the stop loses at most this much.
constexpr pa_usec_t kFragmentUsec = 50 * 1000;
constexpr std::size_t kWriteChunkFrames = 4096;
}  // namespace

CaptureTrack::CaptureTrack(const TrackSpec& spec, pa_mainloop* loop)
    : spec_(spec),
      loop_(loop),
      ring_(static_cast<std::size_t>(spec.sample_rate) * static_cast<std::size_t>(spec.channels) * kRingSeconds) {}

CaptureTrack::~CaptureTrack() { (void)finish(); }

Result<std::unique_ptr<CaptureTrack>> CaptureTrack::open(const TrackSpec& spec, pa_mainloop* loop) {
  std::unique_ptr<CaptureTrack> track(new CaptureTrack(spec, loop));
  auto wav = WavFile::create(spec.wav_path, spec.channels, spec.sample_rate);
  if (!wav) return make_error(wav.error());
  track->wav_ = std::make_unique<WavFile>(std::move(*wav));
  AacSettings aac;
  aac.channels = spec.channels;
  aac.sample_rate = spec.sample_rate;
  aac.bit_rate = spec.aac_bit_rate;
  auto file = AacFile::create(spec.aac_path, aac);
  if (!file) return make_error(file.error());
  track->aac_ = std::move(*file);
  track->bytes_ = track->wav_->bytes() + track->aac_->bytes();
  track->writer_ = std::thread([t = track.get()] { t->write_loop(); });
  return track;
}

Result<void> CaptureTrack::connect(pa_context* context) {
  pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(spec_.sample_rate),
                        static_cast<std::uint8_t>(spec_.channels)};
  pa_channel_map map;
  pa_channel_map_init_auto(&map, format.channels, PA_CHANNEL_MAP_DEFAULT);
  stream_.reset(pa_stream_new(context, spec_.label.c_str(), &format, &map));
  if (!stream_) return make_error("cannot record " + spec_.label + ": " + pa_strerror(pa_context_errno(context)));
  pa_stream_set_state_callback(stream_.get(), on_state, this);
  pa_stream_set_read_callback(stream_.get(), on_read, this);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &format));
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                              (spec_.pinned ? PA_STREAM_DONT_MOVE : 0));
  if (pa_stream_connect_record(stream_.get(), spec_.source.c_str(), &attr, flags) < 0)
    return make_error("cannot record " + spec_.label + ": " + pa_strerror(pa_context_errno(context)));
  return {};
}

bool CaptureTrack::ready() const { return stream_ && pa_stream_get_state(stream_.get()) == PA_STREAM_READY; }

void CaptureTrack::uncork(pa_usec_t start) {
  start_ = start;
  if (stream_) pa_operation_unref(pa_stream_cork(stream_.get(), 0, nullptr, nullptr));
}

// A source may deliver its first samples well after the start: an idle
// output renders ahead in long blocks, and what it rendered before we came
// is not ours. The track then begins with silence up to the moment its first
// sample arrived, so both tracks keep to the one clock and line up.
void CaptureTrack::align_start(pa_stream* stream) {
  aligned_ = true;
  const pa_usec_t waiting = pa_bytes_to_usec(pa_stream_readable_size(stream), pa_stream_get_sample_spec(stream));
  const pa_usec_t now = pa_rtclock_now();
  if (now <= start_ + waiting) return;
  const auto channels = static_cast<std::size_t>(spec_.channels);
  const auto frames = static_cast<std::size_t>((now - start_ - waiting) * static_cast<pa_usec_t>(spec_.sample_rate) / PA_USEC_PER_SEC);
  const std::size_t samples = std::min(frames * channels, ring_.free_space() / channels * channels);
  if (ring_.push(nullptr, samples)) frames_captured_ += samples / channels;
}

pa_usec_t CaptureTrack::captured_until() const {
  return start_ + frames_captured_ * PA_USEC_PER_SEC / static_cast<pa_usec_t>(spec_.sample_rate);
}

void CaptureTrack::on_state(pa_stream* stream, void* userdata) {
  auto* t = static_cast<CaptureTrack*>(userdata);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
    if (!t->stream_error_)
      t->stream_error_ = "recording " + t->spec_.label + " stopped: " + pa_strerror(pa_context_errno(pa_stream_get_context(stream)));
  }
}

void CaptureTrack::on_read(pa_stream* stream, std::size_t, void* userdata) {
  auto* t = static_cast<CaptureTrack*>(userdata);
  const std::size_t frame_bytes = sizeof(float) * static_cast<std::size_t>(t->spec_.channels);
  if (!t->aligned_) t->align_start(stream);
  bool pushed = false;
  for (;;) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
    const std::size_t samples = bytes / frame_bytes * static_cast<std::size_t>(t->spec_.channels);
    // A full ring leaves the fragment with the server; the next callback tries again.
    // A null `data` is a gap in the capture: it is kept as silence, so the
    // tracks stay in step with the clock.
    if (!t->ring_.push(static_cast<const float*>(data), samples)) break;
    pa_stream_drop(stream);
    t->frames_captured_ += samples / static_cast<std::size_t>(t->spec_.channels);
    pushed = true;
  }
  if (pushed) t->ring_.notify();
}

void CaptureTrack::set_write_error(std::string message) {
  {
    std::lock_guard lock(error_mutex_);
    if (write_error_.empty()) write_error_ = std::move(message);
  }
  write_failed_.store(true, std::memory_order_release);
  pa_mainloop_wakeup(loop_);
}

void CaptureTrack::write_loop() {
  const auto channels = static_cast<std::size_t>(spec_.channels);
  std::vector<float> chunk(kWriteChunkFrames * channels);
  for (;;) {
    const auto seen = ring_.wake_count();
    const std::size_t samples = ring_.pop(chunk.data(), chunk.size());
    if (samples == 0) {
      if (finishing_.load(std::memory_order_acquire)) break;
      ring_.wait(seen);
      continue;
    }
    if (write_failed_.load(std::memory_order_acquire)) continue;  // the loop is stopping: drain only
    const std::size_t frames = samples / channels;
    auto r = wav_->write(chunk.data(), frames);
    if (r) r = aac_->write(chunk.data(), frames);
    if (!r) {
      set_write_error(r.error());
      continue;
    }
    frames_.fetch_add(frames, std::memory_order_release);
    bytes_.store(wav_->bytes() + aac_->bytes(), std::memory_order_release);
  }
  // Both files are finished even after a failed write: what reached them stays readable.
  auto aac = aac_->finish();
  auto wav = wav_->close();
  if (!aac) set_write_error(aac.error());
  if (!wav) set_write_error(wav.error());
}

Result<void> CaptureTrack::finish() {
  stream_.reset();
  if (writer_.joinable()) {
    finishing_.store(true, std::memory_order_release);
    ring_.notify();
    writer_.join();
  }
  if (write_failed_.load(std::memory_order_acquire)) {
    std::lock_guard lock(error_mutex_);
    return make_error(write_error_);
  }
  return {};
}

std::optional<std::string> CaptureTrack::problem() const {
  if (stream_error_) return stream_error_;
  if (write_failed_.load(std::memory_order_acquire)) {
    std::lock_guard lock(error_mutex_);
    return write_error_;
  }
  return std::nullopt;
}

}  // namespace ostrel::recorder
