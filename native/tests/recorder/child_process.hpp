#pragma once
// Runs a program with pipes on its standard streams and collects its output
// lines with their arrival times, for tests that drive companion programs.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel::test {

using Clock = std::chrono::steady_clock;
using Env = std::vector<std::pair<std::string, std::string>>;

struct TimedLine {
  Clock::time_point at;
  std::string text;
};

class ChildProcess {
 public:
  // Starts `argv` with the caller's environment plus `env`; nullptr when it cannot start.
  static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv, const Env& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool write_input(std::string_view text);
  void close_input();
  void signal(int sig);
  // The wait status once the process has ended, or nullopt after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout);

  std::vector<TimedLine> output_lines() const;
  std::string output() const;
  std::string errors() const;

 private:
  ChildProcess() = default;
  void read_loop();

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::optional<int> status_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string out_text_, err_text_, partial_;
  std::vector<TimedLine> lines_;
};

struct RunResult {
  int status = -1;  // wait status; -1 when it did not end in time
  std::string out;
  std::string err;
  bool ok() const;  // exited with 0
};

// Runs a program to its end with no input.
RunResult run(const std::vector<std::string>& argv, const Env& env = {},
              std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace ostrel::test
