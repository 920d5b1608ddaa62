/*
 * Runs a program with its standard input, output and error on pipes, for tests that drive it and
 * read what it prints. start merges the caller's variables over the current environment, spawns
 * the program, and starts a reader thread. That thread drains both output pipes under a mutex,
 * splitting standard output into timestamped lines. wait polls for the exit, caches the status and
 * joins the reader, so output written before the exit is kept.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>

extern char** environ;

namespace ostrel::test {

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv, const Env& env) {
  // Writing to a child that has ended must fail, not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  // Later entries win: the current environment is parsed first, then the caller's variables
  // override any names they share.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> env_text;
  for (const auto& [k, v] : vars) env_text.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  // posix_spawnp takes non-const char pointers, so the strings are copied, and the copies must
  // outlive the spawn call.
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  int in[2], out[2], err[2];
  // Close-on-exec keeps every pipe end out of the child except the three duplicated onto 0, 1 and
  // 2, whose duplicates do not inherit the flag.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  const int rc = posix_spawnp(&child->pid_, args[0], &actions, nullptr, args.data(), envp.data());
  // The parent then closes the child's ends, so its reads see end-of-file once the child's copies
  // close.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  child->in_ = in[1];
  child->out_ = out[0];
  child->err_ = err[0];
  if (rc != 0) {
    // With pid -1 the destructor sends no kill and has no thread to join; it only closes the
    // parent's three pipe ends.
    child->pid_ = -1;
    return nullptr;
  }
  child->reader_ = std::thread([c = child.get()] { c->read_loop(); });
  return child;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    wait(std::chrono::seconds(10));
  }
  close_input();
  if (reader_.joinable()) reader_.join();
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

void ChildProcess::read_loop() {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  int open_count = 2;
  char buffer[4096];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe reports POLLHUP and read then returns 0. The descriptor is set to -1 so poll
      // ignores it, and the loop ends when both are closed.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      const auto now = Clock::now();
      std::lock_guard lock(mutex_);
      if (i == 1) {
        err_text_.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      out_text_.append(buffer, static_cast<std::size_t>(n));
      partial_.append(buffer, static_cast<std::size_t>(n));
      // Each complete line becomes a record stamped with the read time. For example, reading
      // ab\ncd gives the line ab and leaves cd waiting for its newline.
      for (auto nl = partial_.find('\n'); nl != std::string::npos; nl = partial_.find('\n')) {
        lines_.push_back({now, partial_.substr(0, nl)});
        partial_.erase(0, nl + 1);
      }
    }
  }
}

bool ChildProcess::write_input(std::string_view text) {
  return in_ >= 0 && ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::close_input() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void ChildProcess::signal(int sig) {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = status;
      // Output written before the end is in the pipes: let the reader take it.
      if (reader_.joinable()) reader_.join();
      return status_;
    }
    if (r < 0 || Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<TimedLine> ChildProcess::output_lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string ChildProcess::output() const {
  std::lock_guard lock(mutex_);
  return out_text_;
}

std::string ChildProcess::errors() const {
  std::lock_guard lock(mutex_);
  return err_text_;
}

bool RunResult::ok() const { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

RunResult run(const std::vector<std::string>& argv, const Env& env, std::chrono::milliseconds timeout) {
  RunResult result;
  auto child = ChildProcess::start(argv, env);
  if (!child) return result;
  // Closing input first lets a child that reads standard input see end-of-file. On timeout
  // result.status is left unchanged, and the destructor kills the child.
  child->close_input();
  if (auto status = child->wait(timeout)) result.status = *status;
  result.out = child->output();
  result.err = child->errors();
  return result;
}

}  // namespace ostrel::test
