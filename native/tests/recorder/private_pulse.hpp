#pragma once
// A private sound server for one test: tools/private-pulse.sh in a temp
// directory, with "speakers" as the default output and the microphone "mic"
// (shown as "Microphone") hearing whatever plays into "micsink".
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace ostrel::test {

class PrivatePulse {
 public:
  // Starts the daemon and waits until it answers; check error() afterwards.
  PrivatePulse();
  ~PrivatePulse();
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  const std::string& error() const { return error_; }
  // The value of PULSE_SERVER for clients.
  const std::string& server() const { return server_; }
  Env client_env() const { return {{"PULSE_SERVER", server_}}; }
  const std::filesystem::path& dir() const { return dir_; }

  // Plays `file` into `sink` until the player is stopped.
  std::unique_ptr<ChildProcess> play(const std::string& sink, const std::filesystem::path& file) const;
  RunResult pactl(const std::vector<std::string>& args) const;
  // Ends the daemon, as when the sound server goes away.
  void kill_server();

 private:
  std::filesystem::path dir_;
  std::string server_;
  std::string error_;
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace ostrel::test
