// Speech-recognition benchmarks: our `transcribe` against whisper-cli built
// from the same tarball, and our decoding against ffmpeg. Each side runs as
// its own process so both pay the same start-up; wall time is the median of
// the repetitions, peak memory is the child's maximum resident set.
//
//   audio_bench transcribe <resource_dir> <wav> <whisper-cli> <reps>
//   audio_bench decode <mp3> <reps>
//   (internal) audio_bench once-transcribe <resource_dir> <wav>
//   (internal) audio_bench once-decode <file>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "audio/decode.hpp"
#include "audio/file_bytes.hpp"
#include "audio/whisper_runs.hpp"
#include "core/app_handle.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kPrompt = "Ostrel, standup, roadmap, action items.";

class BenchApp final : public ostrel::AppHandle {
 public:
  explicit BenchApp(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ostrel::Result<void> emit(const std::string&, const nlohmann::json&) override { return {}; }
  std::optional<std::filesystem::path> resource_dir() const override { return dir_; }
  // The bench reads the files it is given.
  ostrel::Result<std::filesystem::path> page_readable(const std::string& path) const override {
    return std::filesystem::path(path);
  }

 private:
  std::filesystem::path dir_;
};

struct RunFigures {
  double seconds = 0;
  double cpu_seconds = 0;
  long max_rss_kb = 0;
  int status = 0;
};

// Runs argv with stdout to /dev/null and stderr kept for failures.
RunFigures run_child(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  RunFigures f;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    f.status = -1;
    return f;
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.max_rss_kb = ru.ru_maxrss;
  f.cpu_seconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  f.status = status;
  posix_spawn_file_actions_destroy(&fa);
  return f;
}

struct Summary {
  double median_s;
  double median_cpu_s;
  long peak_kb;
};

Summary summarise(std::vector<RunFigures> runs) {
  std::sort(runs.begin(), runs.end(), [](auto& a, auto& b) { return a.seconds < b.seconds; });
  long peak = 0;
  for (auto& r : runs) peak = std::max(peak, r.max_rss_kb);
  std::vector<double> cpu;
  for (auto& r : runs) cpu.push_back(r.cpu_seconds);
  std::sort(cpu.begin(), cpu.end());
  return {runs[runs.size() / 2].seconds, cpu[cpu.size() / 2], peak};
}

// Our call inside a running process, as the application makes it: no
// process start-up or shared-library loading in the figure.
void in_process_transcribe(const char* resource_dir, const char* wav, int reps) {
  BenchApp app(resource_dir);
  // The command prints the model path and prompt; keep them out of the figures.
  std::fflush(stdout);
  const int saved_stdout = dup(STDOUT_FILENO);
  const int devnull = ::open("/dev/null", O_WRONLY);
  dup2(devnull, STDOUT_FILENO);
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    const auto start = Clock::now();
    auto r = ostrel::audio::transcribe(app, wav, kPrompt, 0.0f);
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!r) std::fprintf(stderr, "%s\n", r.error().c_str());
  }
  std::cout.flush();
  std::fflush(stdout);
  dup2(saved_stdout, STDOUT_FILENO);
  ::close(devnull);
  ::close(saved_stdout);
  std::sort(times.begin(), times.end());
  std::printf("%-34s ours %8.3f s (median of %d)\n", "  in-process call", times[times.size() / 2], reps);
}

int compare(const char* what, const std::vector<std::string>& ours, const std::vector<std::string>& peer,
            const char* peer_name, int reps) {
  std::vector<RunFigures> a, b;
  for (int i = 0; i < reps; ++i) {  // interleaved so load changes hit both sides alike
    a.push_back(run_child(ours));
    b.push_back(run_child(peer));
    if (a.back().status != 0 || b.back().status != 0) {
      std::fprintf(stderr, "%s: a run failed (ours %d, %s %d)\n", what, a.back().status, peer_name, b.back().status);
      return 1;
    }
  }
  const auto x = summarise(a), y = summarise(b);
  std::printf("%-34s ours %8.3f s  %-11s %8.3f s  ratio %.3f\n", what, x.median_s, peer_name, y.median_s,
              x.median_s / y.median_s);
  std::printf("%-34s ours %8.3f s  %-11s %8.3f s  ratio %.3f\n", "  cpu time (user+sys)", x.median_cpu_s, peer_name,
              y.median_cpu_s, x.median_cpu_s / y.median_cpu_s);
  std::printf("%-34s ours %8.1f MB  %-11s %8.1f MB  ratio %.3f\n", "  peak memory", x.peak_kb / 1024.0, peer_name,
              y.peak_kb / 1024.0, double(x.peak_kb) / double(y.peak_kb));
  return 0;
}

std::string self_path() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("audio_bench");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "once-transcribe" && argc == 4) {
    BenchApp app(argv[2]);
    auto r = ostrel::audio::transcribe(app, argv[3], kPrompt, 0.0f);
    if (!r) std::fprintf(stderr, "%s\n", r.error().c_str());
    return r ? 0 : 1;
  }
  if (mode == "once-decode" && argc == 3) {
    auto bytes = ostrel::audio::read_whole_file(argv[2]);
    if (!bytes) return 1;
    auto r = ostrel::audio::decode(std::move(bytes.value()), std::chrono::nanoseconds{0});
    if (!r) return 1;
    std::fwrite(r->data(), sizeof(float), r->size(), stdout);  // same output duty as the peer
    return 0;
  }
  if (mode == "transcribe" && argc == 6) {
    const std::string model = std::string(argv[2]) + "/" + ostrel::audio::kModelResource;
    const int rc = compare(("transcribe " + std::filesystem::path(argv[3]).filename().string()).c_str(),
                   {self_path(), "once-transcribe", argv[2], argv[3]},
                   {argv[4], "-m", model, "-f", argv[3], "-t", "4", "-l", "en", "-bs", "1", "-bo", "1", "-nfa",
                    "-sow", "--prompt", kPrompt, "-np"},
                   "whisper-cli", std::atoi(argv[5]));
    if (rc == 0) {
      std::fflush(stdout);
      // Keep the model's own log lines out of the figures' output.
      std::freopen("/dev/null", "w", stderr);
      in_process_transcribe(argv[2], argv[3], std::atoi(argv[5]));
    }
    return rc;
  }
  if (mode == "decode" && argc == 4) {
    // Our decoding keeps the first channel, resamples it linearly to 16 kHz
    // and runs a 3 kHz low-pass and a 200 Hz high-pass biquad. The peer line
    // that does the same work: the first channel (pan), swresample reduced to
    // linear interpolation, the same two biquads. ffmpeg's plain line
    // (downmix, its default polyphase resampler, no filters) is shown beside it.
    const std::string ffmpeg = "/usr/bin/ffmpeg";
    const std::string name = std::filesystem::path(argv[2]).filename().string();
    int rc = compare(("decode " + name).c_str(), {self_path(), "once-decode", argv[2]},
                     {ffmpeg, "-nostdin", "-loglevel", "error", "-i", argv[2], "-af",
                      "pan=mono|c0=c0,aresample=16000:filter_size=1:phase_shift=0:linear_interp=1,"
                      "lowpass=f=3000,highpass=f=200",
                      "-f", "f32le", "-"},
                     "ffmpeg", std::atoi(argv[3]));
    std::printf("%-34s (ffmpeg: first channel, linear resampling, the same low- and high-pass)\n", "");
    rc |= compare(("decode " + name + ", ffmpeg downmix").c_str(), {self_path(), "once-decode", argv[2]},
                  {ffmpeg, "-nostdin", "-loglevel", "error", "-i", argv[2], "-ar", "16000", "-ac", "1", "-f", "f32le",
                   "-"},
                  "ffmpeg", std::atoi(argv[3]));
    std::printf("%-34s (ffmpeg: both channels mixed, polyphase resampling, no filters: not the same work)\n", "");
    return rc;
  }
  std::fprintf(stderr, "usage: see the comment at the top of audio_bench.cpp\n");
  return 2;
}
