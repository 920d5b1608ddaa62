#include "recorder/recording.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

extern "C" {
#include <libavutil/log.h>
}

#include "recorder/capture_track.hpp"
#include "recorder/device_names.hpp"
#include "recorder/progress_line.hpp"
#include "recorder/pulse_client.hpp"

namespace ostrel::recorder {

namespace {

using namespace std::chrono_literals;

constexpr const char* kClientName = "sondrel";
constexpr int kSampleRate = 48000;
constexpr auto kSetupTimeout = 10s;
constexpr pa_usec_t kProgressUsec = 1000 * 1000;
// What the server captured before a stop can still be on its way; a fragment
// of it may be missing (the server hands samples over in fragments).
constexpr pa_usec_t kStopSlackUsec = 50 * 1000;
constexpr auto kDrainTimeout = 2s;

int fail(std::FILE* err, const std::string& message) {
  std::fprintf(err, "sondrel: %s\n", message.c_str());
  std::fflush(err);
  return 1;
}

Result<void> make_side_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return {};
  const int error = errno;
  struct stat st {};
  if (error == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return make_error("cannot create " + path + ": " + std::strerror(error));
}

// What the loop's callbacks share with the recording.
struct Control {
  pa_mainloop_api* api = nullptr;
  bool stop = false;
  std::FILE* out = nullptr;
  std::array<CaptureTrack*, 2> tracks{};
  pa_context* context = nullptr;
  pa_usec_t next_tick = 0;  // on the monotonic clock: a change of the wall clock moves no tick
};

void on_input(pa_mainloop_api* api, pa_io_event* event, int fd, pa_io_event_flags_t, void* userdata) {
  auto* control = static_cast<Control*>(userdata);
  char buffer[256];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // A line or the end of input stops; anything after the first line is ignored.
  if (n <= 0 || std::memchr(buffer, '\n', static_cast<std::size_t>(n))) {
    control->stop = true;
    api->io_enable(event, PA_IO_EVENT_NULL);
  }
}

void on_signal(pa_mainloop_api*, pa_signal_event*, int, void* userdata) { static_cast<Control*>(userdata)->stop = true; }

void on_tick(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* userdata) {
  auto* control = static_cast<Control*>(userdata);
  std::uint64_t frames = UINT64_MAX;
  std::uint64_t bytes = 0;
  for (auto* t : control->tracks) {
    frames = std::min(frames, t->frames_written());
    bytes += t->bytes_written();
  }
  const std::string line = progress_line(bytes, frames, kSampleRate) + "\n";
  std::fputs(line.c_str(), control->out);
  std::fflush(control->out);
  control->next_tick += kProgressUsec;
  pa_context_rttime_restart(control->context, event, control->next_tick);
}

}  // namespace

int list_devices(std::FILE* out, std::FILE* err) {
  auto client = PulseClient::connect(kClientName, kSetupTimeout);
  if (!client) return fail(err, client.error());
  auto sources = (*client)->sources();
  if (!sources) return fail(err, sources.error());
  const std::string line = devices_json(input_devices(*sources)) + "\n";
  std::fputs(line.c_str(), out);
  return std::fflush(out) == 0 ? 0 : 1;
}

int record(const std::string& recording, const std::string& device_name, std::FILE* out, std::FILE* err) {
  // Standard error is read by the application: only real failures go there.
  av_log_set_level(AV_LOG_ERROR);
  auto connected = PulseClient::connect(kClientName, kSetupTimeout);
  if (!connected) return fail(err, connected.error());
  PulseClient& client = **connected;
  pa_mainloop_api* api = client.api();

  // Stop requests are heard from here on; one that comes during the set-up
  // ends the recording as soon as it has started.
  Control control;
  control.api = api;
  control.out = out;
  SignalHandlers signals(api);
  if (!signals.ok()) return fail(err, "cannot handle signals");
  pa_signal_new(SIGTERM, on_signal, &control);
  pa_signal_new(SIGINT, on_signal, &control);
  IoEventPtr input(api->io_new(api, STDIN_FILENO,
                               static_cast<pa_io_event_flags_t>(PA_IO_EVENT_INPUT | PA_IO_EVENT_HANGUP | PA_IO_EVENT_ERROR),
                               on_input, &control),
                   IoEventFree{api});

  auto sources = client.sources();
  if (!sources) return fail(err, sources.error());
  const auto devices = input_devices(*sources);
  const InputDevice* microphone = find_device(devices, device_name);
  if (!microphone) return fail(err, "no input device named \"" + device_name + "\"");
  auto monitor = client.default_output_monitor();
  if (!monitor) return fail(err, monitor.error());

  for (const char* folder : {".qma", ".temp"}) {
    if (auto r = make_side_folder(recording + folder); !r) return fail(err, r.error());
  }
  TrackSpec system{"system audio", *monitor, 2, kSampleRate, 128000, false,
                   recording + ".temp/sys.wav", recording + ".qma/sys.m4a"};
  TrackSpec mic{"the microphone", microphone->source_name, 1, kSampleRate, 64000, true,
                recording + ".temp/mic.wav", recording + ".qma/mic.m4a"};
  std::array<std::unique_ptr<CaptureTrack>, 2> tracks;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    auto track = CaptureTrack::open(i == 0 ? system : mic, client.loop());
    if (!track) return fail(err, track.error());
    tracks[i] = std::move(*track);
    control.tracks[i] = tracks[i].get();
  }

  // Both streams are set up corked and started together, so both tracks
  // begin at the same moment.
  std::optional<std::string> problem;
  auto first_problem = [&]() -> std::optional<std::string> {
    for (auto& t : tracks)
      if (auto p = t->problem()) return p;
    return std::nullopt;
  };
  for (auto& t : tracks) {
    if (auto r = t->connect(client.context()); !r) return fail(err, r.error());
  }
  auto ready = client.run_until(
      [&] { return first_problem() || std::all_of(tracks.begin(), tracks.end(), [](auto& t) { return t->ready(); }); },
      kSetupTimeout);
  if (!ready) problem = "cannot start recording: " + ready.error();
  if (!problem) problem = first_problem();

  TimeEventPtr tick(nullptr, TimeEventFree{api});
  if (!problem) {
    const pa_usec_t start = pa_rtclock_now();
    for (auto& t : tracks) t->uncork(start);
    control.context = client.context();
    control.next_tick = start + kProgressUsec;
    tick.reset(pa_context_rttime_new(client.context(), control.next_tick, on_tick, &control));
    while (!control.stop) {
      if (pa_mainloop_iterate(client.loop(), 1, nullptr) < 0) break;
      if (!client.connected()) break;
      if ((problem = first_problem())) break;
    }
    if (!client.connected()) problem = "lost the sound server: " + client.error_text();
    if (!problem) {
      // On a busy machine the server can hold a second or more of what was
      // said before the stop: collect it before the streams go.
      const pa_usec_t stopped = pa_rtclock_now();
      (void)client.run_until(
          [&] {
            return first_problem() || std::all_of(tracks.begin(), tracks.end(), [&](auto& t) {
                     return t->captured_until() + kStopSlackUsec >= stopped;
                   });
          },
          kDrainTimeout);
    }
  }

  tick.reset();
  input.reset();
  for (auto& t : tracks) {
    if (auto r = t->finish(); !r && !problem) problem = r.error();
  }
  if (problem) return fail(err, *problem);
  return 0;
}

}  // namespace ostrel::recorder
