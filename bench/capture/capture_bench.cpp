// Live capture figures.
// 1. Time spent in the input callback per 512-frame block of 48 kHz stereo
//    from the file device, against the block's duration, while loop passes
//    rewrite, decode and recognise the growing capture in parallel: once at
//    rest, once with every core kept busy by spinning threads.
// 2. Latency from a Transcribe command to its final event for 10 s of capture.
// The peer is the straightforward design: the callback holds the buffer's
// lock through the spectrum and a blocking send, and each pass holds it
// while it writes the whole capture file.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/capture_wav.hpp"
#include "audio/decode.hpp"
#include "audio/file_bytes.hpp"
#include "audio/file_input_host.hpp"
#include "audio/input_buffer.hpp"
#include "audio/spectrum.hpp"
#include "audio/transcriber_worker.hpp"
#include "audio/whisper_runs.hpp"

using namespace ostrel;
using namespace ostrel::audio;
using Clock = std::chrono::steady_clock;

namespace {

// Measures the live-capture input callback while recognition runs beside it, comparing the worker
// design against a peer that guards one buffer with one mutex. TimingHost wraps the file input
// device so each data callback pushes its wall time and its thread's CPU time into a Timings, and
// a Consumer thread drains the event channel and counts spectra and other events. ours_callback
// drives transcriber_worker through StreamCommand messages and reads fill from the shared
// input_buffer(), while peer_callback runs PeerCapture passes on the calling thread. main runs
// both at rest and then under CpuLoad, then times Transcribe to final event on 10 s of capture.
constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlockFrames = 512;
// Duration of one block in microseconds: 1e6 * 512 / 48000 ≈ 10666.7 us, so the 1 % target printed
// by main is about 106.7 us.
constexpr double kBlockUs = 1e6 * kBlockFrames / kRate;

// Interleaved stereo: a 220 Hz sine at 0.3 whose level is scaled by 0.6 + 0.4·sin(3t), so between
// 0.06 and 0.3, with the right channel at half the left. 60 s gives 2,880,000 frames, or 5,760,000
// floats.
std::vector<float> stereo_speechlike(double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<float> s(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const float v = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t) * (0.6 + 0.4 * std::sin(3 * t)));
    s[2 * i] = v;
    s[2 * i + 1] = v * 0.5f;
  }
  return s;
}

FileDeviceOptions device(double seconds, double pace) {
  FileDeviceOptions o;
  o.samples = stereo_speechlike(seconds);
  o.channels = 2;
  o.sample_rate = kRate;
  o.block_frames = kBlockFrames;
  o.pace = pace;
  return o;
}

// Wall time and the thread's own CPU time (page faults included, waiting
// for a core not) of every callback, in microseconds.
struct Timings {
  std::vector<double> wall;
  std::vector<double> cpu;
};

// Only the calling thread's CPU time counts, so time spent waiting for a core is left out of the
// cpu figures.
double thread_cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Wraps the file device so every data callback is timed.
class TimingHost final : public AudioHost {
 public:
  // times is held by reference; the Timings must outlive the host and every stream built from it.
  TimingHost(std::shared_ptr<AudioHost> inner, Timings& times) : inner_(std::move(inner)), times_(times) {}
  std::shared_ptr<InputDevice> default_input_device() override {
    return std::make_shared<Device>(inner_->default_input_device(), times_);
  }
  // Only the wrapped default device is listed, so whichever device the worker picks is the timed
  // one.
  Result<std::vector<std::shared_ptr<InputDevice>>> input_devices() override {
    return std::vector<std::shared_ptr<InputDevice>>{default_input_device()};
  }

 private:
  struct Device final : InputDevice {
    Device(std::shared_ptr<InputDevice> d, Timings& t) : inner(std::move(d)), times(t) {}
    Result<std::string> name() const override { return inner->name(); }
    Result<InputConfig> default_input_config() const override { return inner->default_input_config(); }
    Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& c, DataCallback on_data,
                                                            ErrorCallback on_error) override {
      auto& t = times;
      return inner->build_input_stream(
          c,
          [on_data, &t](std::span<const float> b) {
            const double c0 = thread_cpu_us();
            const auto t0 = Clock::now();
            on_data(b);
            // The elapsed time is taken before push_back, so the wall figure leaves the push out;
            // the CPU figure is read after the wall push.
            t.wall.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            t.cpu.push_back(thread_cpu_us() - c0);
          },
          on_error);
    }
    std::shared_ptr<InputDevice> inner;
    Timings& times;
  };
  std::shared_ptr<AudioHost> inner_;
  Timings& times_;
};

// Keeps every core busy until destroyed.
class CpuLoad {
 public:
  CpuLoad() {
    // hardware_concurrency may report 0; the max keeps at least one spinning thread.
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      threads_.emplace_back([this, i] {
        // volatile keeps the arithmetic from being optimised away, so the thread really burns CPU.
        volatile double x = i + 1;
        // A relaxed load is enough: the flag only ends the loop, and the destructor's join gives
        // the ordering.
        while (!stop_.load(std::memory_order_relaxed)) {
          for (int k = 0; k < 10000; ++k) x = x * 1.0000001 + 0.5;
        }
      });
    }
  }
  ~CpuLoad() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  std::size_t threads() const { return threads_.size(); }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // Index floor(p·n), clamped to the last element. With 100 values, p = 0.5 picks index 50, p =
  // 0.99 picks index 99, and p = 1.0 is clamped to 99, the maximum. Empty input gives 0.
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Drains the event channel like the event bridge; counts what it saw.
struct Consumer {
  explicit Consumer(Receiver<ResponseEvent> r) : rx(std::move(r)) {
    thread = std::thread([this] {
      // Any event that is not a spectrum counts as a pass, and a final transcription also records
      // its arrival time.
      while (auto e = rx.recv()) {
        if (e->event_type == EventType::Spectrum) {
          ++spectra;
        } else {
          ++passes;
          if (e->event_type == EventType::FinalTranscription) finals.push_back(Clock::now());
        }
      }
    });
  }
  ~Consumer() { thread.join(); }
  Receiver<ResponseEvent> rx;
  std::atomic<int> spectra{0};
  std::atomic<int> passes{0};
  std::vector<Clock::time_point> finals;  // read only after join
  std::thread thread;
};

struct CallbackFigures {
  Timings times;
  int passes = 0;
  int spectra = 0;
};

CallbackFigures ours_callback(const std::string& model, const std::string& wav, double seconds, double pace) {
  CallbackFigures f;
  // The reserve keeps push_back from reallocating on the capture thread: 60 s gives 60·48000/512 =
  // 5625 blocks, plus 16 spare.
  f.times.wall.reserve(static_cast<std::size_t>(seconds * kRate / kBlockFrames) + 16);
  f.times.cpu.reserve(f.times.wall.capacity());
  auto host = std::make_shared<TimingHost>(make_file_input_host(device(seconds, pace)), f.times);
  // The peer is given a channel of the same size, so both sides deliver events the same way.
  auto [etx, erx] = make_channel<ResponseEvent>(1);
  SharedEventSender handle(std::move(etx));
  auto consumer = std::make_unique<Consumer>(std::move(erx));
  auto commands = std::make_shared<LockedCommandReceiver>();
  auto [ctx, crx] = make_unbounded_channel<StreamCommand>();
  commands->rx = std::move(crx);
  std::thread worker(transcriber_worker, model, wav, handle, commands, host);
  // Play starts the capture and TranscribeLoop starts the passes that run beside it, in that
  // order.
  ctx.send(StreamCommand::Play);
  ctx.send(StreamCommand::TranscribeLoop);
  // The buffer holds interleaved samples, so full capture is frames × 2 floats. The loop polls
  // every 20 ms.
  const std::size_t total = static_cast<std::size_t>(seconds * kRate) * 2;
  while (input_buffer().size() < total) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ctx.send(StreamCommand::Clear);
  // Assigning an empty Sender drops the command sender before the join that waits for the worker.
  ctx = Sender<StreamCommand>();
  worker.join();
  // The event senders are dropped before the consumer is reset, because its destructor joins a
  // thread that loops on recv.
  handle = SharedEventSender();
  f.passes = consumer->passes;
  f.spectra = consumer->spectra;
  consumer.reset();
  return f;
}

// The peer: one lock held through the whole callback and the whole file write.
struct PeerCapture {
  std::mutex buffer_lock;
  std::vector<float> buffer;
  std::vector<float> window;
  std::uint64_t count = 0;
  SharedEventSender handle;

  void on_data(std::span<const float> block) {
    // The lock is held through the append, the spectrum and the send, so a pass waiting on this
    // lock holds up the callback.
    std::lock_guard lock(buffer_lock);
    buffer.insert(buffer.end(), block.begin(), block.end());
    window.insert(window.end(), block.begin(), block.end());
    // count starts at 0, so the first block computes a spectrum.
    if (count % SPECTRUM_EVERY_N_CALLBACKS == 0) {
      // bit_floor makes the length a power of two. One stereo block leaves 1024 floats in the
      // window, so 1024 is used when the cap is not smaller.
      auto s = get_spectrum(std::span<const float>(window.data(), std::bit_floor(std::min(window.size(), SPECTRUM_WINDOW_SAMPLES))));
      if (s) {
        s->resize(std::min(s->size(), SPECTRUM_BINS_SENT));
        ResponseEvent e;
        e.spectrum = std::move(s.value());
        e.event_type = EventType::Spectrum;
        (void)handle.send(std::move(e));
      }
      // The window is cleared on every spectrum turn, even when get_spectrum failed.
      window.clear();
    }
    ++count;
  }

  Result<std::vector<std::string>> pass(RecognitionState& state, const std::string& wav) {
    {
      // The lock is held while the whole capture file is written, so each callback in that time
      // waits on the write. Decoding and recognition run after the lock is released.
      std::lock_guard lock(buffer_lock);
      if (auto w = write_capture_wav(wav, buffer, {kRate, 2, 32, SampleFormat::Float}); !w) return make_error(w.error());
    }
    auto bytes = read_whole_file(wav);
    if (!bytes) return make_error(bytes.error());
    auto samples = decode(std::move(bytes.value()), std::chrono::nanoseconds(0));
    if (!samples) return make_error(samples.error());
    return transcribe_audio(state, std::move(samples.value()));
  }
};

CallbackFigures peer_callback(RecognitionState& state, const std::string& wav, double seconds, double pace) {
  CallbackFigures f;
  f.times.wall.reserve(static_cast<std::size_t>(seconds * kRate / kBlockFrames) + 16);
  f.times.cpu.reserve(f.times.wall.capacity());
  auto [etx, erx] = make_channel<ResponseEvent>(1);
  SharedEventSender handle(std::move(etx));
  auto consumer = std::make_unique<Consumer>(std::move(erx));
  PeerCapture peer;
  peer.handle = handle;
  TimingHost host(make_file_input_host(device(seconds, pace)), f.times);
  auto dev = host.default_input_device();
  // The stream calls PeerCapture::on_data directly, and errors from the device are ignored.
  auto stream = dev->build_input_stream(dev->default_input_config().value(),
                                        [&peer](std::span<const float> b) { peer.on_data(b); }, [](const std::string&) {});
  (void)stream.value()->play();
  const std::size_t total = static_cast<std::size_t>(seconds * kRate) * 2;
  // Passes run back to back on this thread until the buffer holds the full capture. The size check
  // takes the lock like the callback does.
  while (true) {
    {
      std::lock_guard lock(peer.buffer_lock);
      if (peer.buffer.size() >= total) break;
    }
    // A failed pass sends nothing and the loop tries again.
    if (auto lines = peer.pass(state, wav); lines) {
      ResponseEvent e;
      e.transcription = std::move(lines.value());
      e.event_type = EventType::IncrementalTranscription;
      (void)handle.send(std::move(e));
    }
  }
  // The stream is reset first so no callback touches peer or the Timings while the counts are
  // read.
  stream.value().reset();
  handle = SharedEventSender();
  peer.handle = SharedEventSender();
  f.passes = consumer->passes;
  f.spectra = consumer->spectra;
  consumer.reset();
  return f;
}

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

std::vector<double> ours_latency(const std::string& model, const std::string& wav, int runs) {
  // The process-wide input buffer is emptied so the 10 s wait below counts only this capture.
  input_buffer().clear();
  auto [etx, erx] = make_channel<ResponseEvent>(1);
  SharedEventSender handle(std::move(etx));
  auto commands = std::make_shared<LockedCommandReceiver>();
  auto [ctx, crx] = make_unbounded_channel<StreamCommand>();
  commands->rx = std::move(crx);
  // Pace 0 is passed to the device here, where the callback runs use the pace given to main.
  std::thread worker(transcriber_worker, model, wav, handle, commands, make_file_input_host(device(10.0, 0)));
  ctx.send(StreamCommand::Play);
  while (input_buffer().size() < 10 * kRate * 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The capture is paused so every run transcribes the same 10 s.
  ctx.send(StreamCommand::Pause);
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    // Spectra from the capture are still queued: wait for the final event itself.
    const auto t0 = Clock::now();
    ctx.send(StreamCommand::Transcribe);
    // Events are read from erx here instead of by a Consumer, so the clock stops when the final
    // event is received.
    while (auto e = erx.recv()) {
      if (e->event_type == EventType::FinalTranscription) break;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  ctx = Sender<StreamCommand>();
  worker.join();
  return ms;
}

std::vector<double> peer_latency(RecognitionState& state, const std::string& wav, int runs) {
  PeerCapture peer;
  // The buffer starts full with no device running, so each run is one write, decode and transcribe
  // of 10 s.
  peer.buffer = stereo_speechlike(10.0);
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    (void)peer.pass(state, wav);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return ms;
}

void print_callback(const char* who, const CallbackFigures& f) {
  const double p50 = percentile(f.times.wall, 0.5), p99 = percentile(f.times.wall, 0.99),
               max = percentile(f.times.wall, 1.0);
  // Each figure is also shown as a share of the block duration: a p99 of 106.7 us is 1.00 %.
  std::printf("%-5s callback: %zu blocks, p50 %.1f us (%.2f %%), p99 %.1f us (%.2f %%), max %.1f us; %d live passes, %d spectra delivered\n",
              who, f.times.wall.size(), p50, 100 * p50 / kBlockUs, p99, 100 * p99 / kBlockUs, max, f.passes, f.spectra);
  const double cpu99 = percentile(f.times.cpu, 0.99), cpu_max = percentile(f.times.cpu, 1.0);
  std::printf("%-5s   its own CPU time: p99 %.1f us (%.2f %%), max %.1f us\n", who, cpu99, 100 * cpu99 / kBlockUs,
              cpu_max);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: capture_bench MODEL WORK_DIR [SECONDS=60] [PACE=1]\n");
    return 2;
  }
  const std::string model = argv[1];
  const std::filesystem::path work = argv[2];
  const double seconds = argc > 3 ? std::stod(argv[3]) : 60.0;
  const double pace = argc > 4 ? std::stod(argv[4]) : 1.0;
  const std::string wav = (work / "recorded.wav").string();
  install_whisper_log_bridge();

  // The model is loaded once, and its state is used by every peer pass, while the worker gets the
  // model path.
  auto loaded = SpeechModel::load(model);
  if (!loaded) {
    std::fprintf(stderr, "model: %s\n", loaded.error().c_str());
    return 1;
  }
  auto state = loaded->create_state();
  if (!state) return 1;

  std::printf("Input: %.0f s of 48 kHz stereo in %zu-frame blocks (%.1f us each), pace %.1f, loop passes in parallel\n",
              seconds, kBlockFrames, kBlockUs, pace);
  // The first round runs at rest and the second with one spinning thread per core, which lasts
  // until load is destroyed at the end of that round.
  for (bool loaded : {false, true}) {
    std::optional<CpuLoad> load;
    if (loaded) load.emplace();
    std::printf("-- %s\n", loaded ? ("under load: " + std::to_string(load->threads()) + " spinning threads").c_str()
                                   : "at rest");
    // The fallback counter is read before and after ours_callback only, so the peer's run is not
    // counted.
    const std::uint64_t fallbacks_before = input_buffer().fallback_allocations();
    const auto ours = ours_callback(model, wav, seconds, pace);
    const std::uint64_t fallbacks = input_buffer().fallback_allocations() - fallbacks_before;
    const auto peer = peer_callback(state.value(), (work / "peer.wav").string(), seconds, pace);
    print_callback("ours", ours);
    print_callback("peer", peer);
    const double ours_p99 = percentile(ours.times.wall, 0.99), peer_p99 = percentile(peer.times.wall, 0.99);
    std::printf("p99 / block: ours %.2f %% (its own CPU %.2f %%), peer %.2f %%, ratio ours/peer %.2f (target: ours "
                "under 1 %% = %.1f us); chunks the callback had to allocate itself: %llu\n",
                100 * ours_p99 / kBlockUs, 100 * percentile(ours.times.cpu, 0.99) / kBlockUs, 100 * peer_p99 / kBlockUs,
                peer_p99 > 0 ? ours_p99 / peer_p99 : 0.0, 0.01 * kBlockUs, static_cast<unsigned long long>(fallbacks));
  }

  // With five runs the median is the third-fastest.
  const int runs = 5;
  const double ours_ms = median(ours_latency(model, wav, runs));
  const double peer_ms = median(peer_latency(state.value(), (work / "peer.wav").string(), runs));
  std::printf("Transcribe -> finalTranscript, 10 s capture, median of %d: ours %.1f ms, peer %.1f ms, ratio %.2f\n", runs,
              ours_ms, peer_ms, peer_ms > 0 ? ours_ms / peer_ms : 0.0);
  return 0;
}
