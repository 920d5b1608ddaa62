#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 that records every request and answers
// with scripted status codes (200 once the script runs out). One connection
// at a time, kept alive, which is how the exporter talks.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::logging::testing {

struct ReceivedRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

class LoopbackReceiver {
 public:
  LoopbackReceiver();
  ~LoopbackReceiver();
  LoopbackReceiver(const LoopbackReceiver&) = delete;
  LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void script(std::vector<int> statuses);
  // Reads requests but never answers them.
  void stall(bool on) { stall_ = on; }
  // Keeps bodies only when asked; a benchmark only counts.
  void keep_bodies(bool on) { keep_bodies_ = on; }
  std::vector<ReceivedRequest> requests() const;
  std::size_t request_count() const;
  std::uint64_t body_bytes() const { return body_bytes_; }
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void serve();
  void serve_connection(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stall_{false};
  std::atomic<bool> keep_bodies_{true};
  std::atomic<std::uint64_t> body_bytes_{0};
  mutable std::mutex m_;
  mutable std::condition_variable arrived_;
  std::deque<int> statuses_;
  std::vector<ReceivedRequest> requests_;
  std::size_t count_ = 0;
  std::thread thread_;
};

}  // namespace ostrel::logging::testing
