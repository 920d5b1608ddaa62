/*
 * Gives each instance its own sound server: the constructor makes a unique temp directory, starts
 * the server script in it and polls until the socket exists and pactl info succeeds, leaving any
 * failure in error_ instead of throwing. pactl and play reach that server only through server_,
 * and the destructor stops the daemon before removing the directory.
 */
#include "private_pulse.hpp"

#include <csignal>
#include <cstdlib>
#include <thread>

namespace ostrel::test {

namespace fs = std::filesystem;

PrivatePulse::PrivatePulse() {
  std::string pattern = (fs::temp_directory_path() / "ostrel-pulse-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so `pattern` then holds the directory made.
  if (!::mkdtemp(pattern.data())) {
    error_ = "cannot make a temp directory";
    return;
  }
  dir_ = pattern;
  server_ = "unix:" + (dir_ / "run/pulse/native").string();
  daemon_ = ChildProcess::start({"sh", OSTREL_PRIVATE_PULSE_SCRIPT, dir_.string()});
  if (!daemon_) {
    error_ = "cannot start " OSTREL_PRIVATE_PULSE_SCRIPT;
    return;
  }
  daemon_->close_input();
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < deadline) {
    // A zero timeout only checks whether the daemon has already ended, and stops the wait early if
    // so.
    if (daemon_->wait(std::chrono::milliseconds(0))) break;
    if (fs::exists(dir_ / "run/pulse/native") && pactl({"info"}).ok()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "the private sound server did not start: " + daemon_->errors();
}

PrivatePulse::~PrivatePulse() {
  kill_server();
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

void PrivatePulse::kill_server() {
  if (!daemon_) return;
  daemon_->signal(SIGTERM);
  // SIGKILL follows only if SIGTERM has not ended it within 5 s; resetting makes later calls
  // return at once.
  if (!daemon_->wait(std::chrono::seconds(5))) daemon_->signal(SIGKILL);
  daemon_.reset();
}

std::unique_ptr<ChildProcess> PrivatePulse::play(const std::string& sink, const fs::path& file) const {
  // A short latency, as a call or a video would ask: the output then renders in
  // short blocks and its monitor delivers at once.
  auto player = ChildProcess::start({"paplay", "--latency-msec=50", "-d", sink, file.string()}, client_env());
  if (player) player->close_input();
  return player;
}

RunResult PrivatePulse::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"pactl", "--server=" + server_};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, {}, std::chrono::seconds(10));
}

}  // namespace ostrel::test
