/*
 * Starts a program with fork and execve, connecting its stdin to a Unix socket and its stdout and
 * stderr to pipes. An exec failure comes back through a close-on-exec report pipe. start returns
 * the parent's ends. pump then reads both outputs until they close and reaps the child. kill and
 * write_stdin may be called from other threads, each behind its own mutex, and reaped_ tells kill
 * that the pid may no longer be the child's.
 */
#include "shell/page_services/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os_error.hpp"

// Passed to execve so the program inherits this process's environment.
extern char** environ;

namespace ostrel::shell {
namespace {

// Resetting to -1 makes repeated calls harmless.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Closes whatever it still owns, so every early return in start leaves no descriptor open; fds
// handed to ChildProcess are set to -1 first.
struct FdPair {
  int fds[2] = {-1, -1};
  ~FdPair() {
    close_fd(fds[0]);
    close_fd(fds[1]);
  }
};

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void run_child(pid_t parent, const char* program, char* const argv[], int in, int out, int err,
                            int report) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent ended before prctl ran, no death signal would come, so the child exits here.
  if (::getppid() != parent) ::_exit(127);
  // The blocked-signal mask is inherited across fork and exec, so it is cleared for the program.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // SIGPIPE is restored to its default, so a disposition the parent set for it does not reach the
  // program.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);
  // On failure the errno goes through the report pipe, where start reads it as a spawn error.
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
    int e = errno;
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
  }
  // Nothing of the app's but the report pipe reaches the program.
  ::syscall(SYS_close_range, 3U, static_cast<unsigned>(report - 1), 0U);
  ::syscall(SYS_close_range, static_cast<unsigned>(report + 1), ~0U, 0U);
  ::execve(program, argv, environ);
  // execve returns only on failure.
  int e = errno;
  (void)!::write(report, &e, sizeof e);
  ::_exit(127);
}

}  // namespace

ChildProcess::ChildProcess(pid_t pid, int stdin_fd, int stdout_fd, int stderr_fd)
    : pid_(pid), stdin_fd_(stdin_fd), stdout_fd_(stdout_fd), stderr_fd_(stderr_fd) {}

ostrel::Result<std::unique_ptr<ChildProcess>> ChildProcess::start(const std::filesystem::path& program,
                                                                  const std::vector<std::string>& args) {
  FdPair in, out, err, report;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in.fds) != 0 || ::pipe2(out.fds, O_CLOEXEC) != 0 ||
      ::pipe2(err.fds, O_CLOEXEC) != 0 || ::pipe2(report.fds, O_CLOEXEC) != 0)
    return platform::os_error("failed to create pipes for " + program.string(), errno);
  // The child must not read from our end of its input.
  ::shutdown(in.fds[0], SHUT_RD);

  std::string program_text = program.string();
  std::vector<std::string> argv_text;
  argv_text.push_back(program_text);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) return platform::os_error("failed to spawn " + program_text, errno);
  if (pid == 0) run_child(parent, program_text.c_str(), argv.data(), in.fds[1], out.fds[1], err.fds[1], report.fds[1]);

  // The parent must close the child's ends, or the read below would never see end of file after a
  // successful exec.
  close_fd(in.fds[1]);
  close_fd(out.fds[1]);
  close_fd(err.fds[1]);
  close_fd(report.fds[1]);
  // The report pipe is close-on-exec: a successful exec closes it and read returns 0, while a
  // failure delivers the child's errno as an int.
  int exec_errno = 0;
  ssize_t n;
  do {
    n = ::read(report.fds[0], &exec_errno, sizeof exec_errno);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return platform::os_error("failed to spawn " + program_text, exec_errno);
  }
  auto child = std::make_unique<ChildProcess>(pid, in.fds[0], out.fds[0], err.fds[0]);
  // Ownership moved to the ChildProcess, so FdPair's destructors leave these open.
  in.fds[0] = out.fds[0] = err.fds[0] = -1;
  return child;
}

ChildProcess::~ChildProcess() {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
}

ostrel::Result<void> ChildProcess::write_stdin(std::string_view bytes) {
  std::lock_guard lock(stdin_mutex_);
  if (stdin_fd_ < 0) return make_error("standard input of process " + std::to_string(pid_) + " is closed");
  while (!bytes.empty()) {
    // Loops over partial sends. MSG_NOSIGNAL makes a write after the child closed its end fail
    // with EPIPE instead of raising SIGPIPE.
    ssize_t n = ::send(stdin_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return platform::os_error("failed to write to process " + std::to_string(pid_), errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void ChildProcess::kill() {
  std::lock_guard lock(state_mutex_);
  // A reaped pid may belong to another process by now.
  if (!reaped_) ::kill(pid_, SIGKILL);
}

// Polls both streams together so neither pipe can fill while the other is read; a stream leaves
// the poll once its fd is set to -1, which poll ignores.
ChildExit ChildProcess::pump(const ChildListener& listener) {
  int fds[2] = {stdout_fd_, stderr_fd_};
  char buffer[65536];
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd polls[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    if (::poll(polls, 2, -1) < 0) {
      if (errno == EINTR) continue;
      listener.on_error(std::string("failed to wait for output: ") + std::strerror(errno));
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0 || polls[i].revents == 0) continue;
      ssize_t n = ::read(fds[i], buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) listener.on_error(std::string("failed to read output: ") + std::strerror(errno));
      // End of file or a read error closes that stream for the loop.
      if (n <= 0) {
        fds[i] = -1;
        continue;
      }
      (i == 0 ? listener.on_stdout : listener.on_stderr)(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }
  // Wait without reaping first, so kill() never hits a recycled pid.
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie, so its pid cannot be reused while kill may still signal it.
  // The actual reap happens under state_mutex_, together with setting reaped_.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  int status = 0;
  pid_t waited;
  {
    std::lock_guard lock(state_mutex_);
    do {
      waited = ::waitpid(pid_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    reaped_ = true;
  }
  {
    std::lock_guard lock(stdin_mutex_);
    // Closing stdin after the reap makes later write_stdin calls fail with a closed-input error.
    close_fd(stdin_fd_);
  }
  ChildExit exit;
  // If waitpid failed, neither field is set.
  if (waited == pid_ && WIFEXITED(status)) exit.code = WEXITSTATUS(status);
  if (waited == pid_ && WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  return exit;
}

}  // namespace ostrel::shell
