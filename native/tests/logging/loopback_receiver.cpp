#include "loopback_receiver.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace ostrel::logging::testing {
namespace {

// Polls in 50 ms slices so a stop request is noticed quickly. It returns true once poll reports
// the descriptor ready, and false on a poll error or after stop.
bool wait_readable(int fd, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, 50);
    if (r > 0) return true;
    if (r < 0) return false;
  }
  return false;
}

// Header names are lower-cased so a lookup such as "content-length" matches whatever case the
// client sent; the unsigned char parameter keeps tolower defined for bytes above 127.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

LoopbackReceiver::LoopbackReceiver() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back into port_.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("bind");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The thread starts only after listen_fd_ and port_ are set, because serve reads them.
  thread_ = std::thread([this] { serve(); });
}

LoopbackReceiver::~LoopbackReceiver() {
  // The thread is stopped and joined before the listening socket is closed, so serve never polls a
  // closed descriptor.
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

void LoopbackReceiver::script(std::vector<int> statuses) {
  std::lock_guard lock(m_);
  // Replaces whatever remains of an earlier script rather than appending to it.
  statuses_.assign(statuses.begin(), statuses.end());
}

std::vector<ReceivedRequest> LoopbackReceiver::requests() const {
  std::lock_guard lock(m_);
  return requests_;
}

std::size_t LoopbackReceiver::request_count() const {
  std::lock_guard lock(m_);
  return count_;
}

// Returns true as soon as at least count requests have been recorded, or false if the timeout
// passes first.
bool LoopbackReceiver::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_);
  return arrived_.wait_for(lock, timeout, [&] { return count_ >= count; });
}

void LoopbackReceiver::serve() {
  // Connections are served strictly one after another; a second client waits in the backlog of 8
  // until the first connection ends.
  while (wait_readable(listen_fd_, stop_)) {
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    serve_connection(fd);
    ::close(fd);
  }
}

void LoopbackReceiver::serve_connection(int fd) {
  std::string buffer;
  char chunk[65536];
  // Appends the next chunk to buffer; false on stop, poll error, peer close or recv error, which
  // ends the connection.
  auto fill = [&]() {
    if (!wait_readable(fd, stop_)) return false;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  while (true) {
    std::size_t head_end;
    // Reads until the blank line that ends the headers; any bytes after it stay in buffer as the
    // start of the body.
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return;
    }
    ReceivedRequest req;
    std::string head = buffer.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    auto sp1 = request_line.find(' ');
    auto sp2 = request_line.find(' ', sp1 + 1);
    // For example, "POST /v1/traces HTTP/1.1" yields method "POST" and path "/v1/traces".
    req.method = request_line.substr(0, sp1);
    req.path = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      std::size_t next = head.find("\r\n", pos);
      if (next == std::string::npos) next = head.size();
      std::string line = head.substr(pos, next - pos);
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        // Only leading spaces are trimmed from a value, and a repeated header name keeps its last
        // value.
        value.erase(0, value.find_first_not_of(' '));
        req.headers[lower(line.substr(0, colon))] = value;
      }
      pos = next + 2;
    }
    std::size_t length = 0;
    // Without content-length the body is taken as empty.
    if (auto it = req.headers.find("content-length"); it != req.headers.end()) length = std::stoul(it->second);
    // Drops the head and its four-byte blank line, leaving the body at the front of buffer.
    buffer.erase(0, head_end + 4);
    while (buffer.size() < length) {
      if (!fill()) return;
    }
    req.body = buffer.substr(0, length);
    // Bytes past this body stay in buffer as the next request on the kept-alive connection.
    buffer.erase(0, length);
    // body_bytes_ counts the bytes even when keep_bodies is off and the stored body is cleared.
    body_bytes_ += length;

    int status = 200;
    {
      std::lock_guard lock(m_);
      // Statuses are used in request order; once the script is empty every reply is 200.
      if (!statuses_.empty()) {
        status = statuses_.front();
        statuses_.pop_front();
      }
      if (!keep_bodies_) req.body.clear();
      requests_.push_back(std::move(req));
      ++count_;
    }
    arrived_.notify_all();
    // While stalled, the request is recorded but never answered, and the connection closes without
    // a reply once stall is switched off or stop is set.
    if (stall_) {
      while (!stop_ && stall_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return;
    }
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\nContent-Length: 0\r\n\r\n";
    // MSG_NOSIGNAL turns a peer that has already closed into an error return instead of a SIGPIPE
    // that would kill the test process.
    if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return;
  }
}

}  // namespace ostrel::logging::testing
