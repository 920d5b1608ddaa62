#pragma once
// A companion program running as a child process: standard output and error
// through pipes, standard input through a socket (a write after the child
// ended fails instead of raising SIGPIPE). The child gets SIGKILL when the
// thread that started it ends, so start children from the main thread.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace ostrel::shell {

struct ChildExit {
  std::optional<int> code;    // set when the child exited
  std::optional<int> signal;  // set when a signal ended it
};

struct ChildListener {
  std::function<void(std::string_view)> on_stdout;
  std::function<void(std::string_view)> on_stderr;
  std::function<void(const std::string&)> on_error;
};

class ChildProcess {
 public:
  static ostrel::Result<std::unique_ptr<ChildProcess>> start(const std::filesystem::path& program,
                                                             const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  ostrel::Result<void> write_stdin(std::string_view bytes);
  void kill();

  // Reads both output streams until they close, then reaps the child.
  // Blocks; run it on a thread of its own.
  ChildExit pump(const ChildListener& listener);

  ChildProcess(pid_t pid, int stdin_fd, int stdout_fd, int stderr_fd);

 private:
  pid_t pid_;
  std::mutex stdin_mutex_;
  int stdin_fd_;
  int stdout_fd_;
  int stderr_fd_;
  std::mutex state_mutex_;
  bool reaped_ = false;
};

}  // namespace ostrel::shell
