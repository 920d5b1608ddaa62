#pragma once
// One recorded source: a capture stream from the sound server, a ring that
// takes its samples in the server callback, and a thread that encodes them
// into the track's WAV and AAC side files. The callback never touches a file.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/result.hpp"
#include "recorder/pulse_handles.hpp"
#include "recorder/sample_ring.hpp"

namespace ostrel::recorder {

class AacFile;
class WavFile;

struct TrackSpec {
  std::string label;        // for messages: "system audio", "the microphone"
  std::string source;       // the server's source name
  int channels = 2;
  int sample_rate = 48000;
  int aac_bit_rate = 128000;
  bool pinned = false;      // fail rather than follow the stream to another device
  std::string wav_path;
  std::string aac_path;
};

class CaptureTrack {
 public:
  // Creates both side files and starts the writing thread. `loop` is woken
  // when writing fails.
  static Result<std::unique_ptr<CaptureTrack>> open(const TrackSpec& spec, pa_mainloop* loop);
  ~CaptureTrack();
  CaptureTrack(const CaptureTrack&) = delete;
  CaptureTrack& operator=(const CaptureTrack&) = delete;

  // A corked capture stream; uncork() starts it.
  Result<void> connect(pa_context* context);
  bool ready() const;
  // Starts capture; `start` (pa_rtclock_now) is the moment both tracks begin.
  void uncork(pa_usec_t start);
  // Why the track cannot go on (its stream ended or a file write failed), if so.
  std::optional<std::string> problem() const;
  // The moment (pa_rtclock) up to which samples have come from the server.
  pa_usec_t captured_until() const;

  // Ends capture, writes what the ring still holds and finishes both files.
  Result<void> finish();

  std::uint64_t frames_written() const { return frames_.load(std::memory_order_acquire); }
  std::uint64_t bytes_written() const { return bytes_.load(std::memory_order_acquire); }

 private:
  CaptureTrack(const TrackSpec& spec, pa_mainloop* loop);
  static void on_read(pa_stream* stream, std::size_t bytes, void* userdata);
  static void on_state(pa_stream* stream, void* userdata);
  void align_start(pa_stream* stream);
  void write_loop();
  void set_write_error(std::string message);

  TrackSpec spec_;
  pa_mainloop* loop_;
  SampleRing ring_;
  StreamPtr stream_;
  pa_usec_t start_ = 0;
  bool aligned_ = false;
  std::uint64_t frames_captured_ = 0;  // taken into the ring, leading silence included
  std::optional<std::string> stream_error_;
  std::unique_ptr<WavFile> wav_;
  std::unique_ptr<AacFile> aac_;
  std::thread writer_;
  std::atomic<bool> finishing_{false};
  std::atomic<bool> write_failed_{false};
  mutable std::mutex error_mutex_;
  std::string write_error_;
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<std::uint64_t> bytes_{0};
};

}  // namespace ostrel::recorder
