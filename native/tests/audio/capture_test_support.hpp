#pragma once
// Shared by the audio tests: a log collector, an event collector and tone
// generators.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/capture_events.hpp"
#include "logging/tracing.hpp"

namespace ostrel::capture_test {

struct Record {
  logging::Level level;
  std::string target;
  std::string message;
  logging::Fields fields;
  std::string field(const std::string& name) const;
};

class LogCollector : public logging::Subscriber {
 public:
  bool enabled(logging::Level, std::string_view) const override { return true; }
  void on_event(logging::Level level, std::string_view target, std::string_view message,
                const logging::Fields& fields) override;
  void on_span_open(logging::SpanData&) override {}
  void on_span_record(logging::SpanData&, const logging::Field&) override {}
  void on_span_close(logging::SpanData&) override {}
  std::vector<Record> records() const;
  std::vector<Record> errors() const;

 private:
  mutable std::mutex m_;
  std::vector<Record> records_;
};

// How long a wait for the worker may take. On a busy machine one
// recognition pass takes tens of seconds (its four threads meet after every
// step of the model, each time waiting for the scheduler), and a test may
// wait for several; the limit only ends a hung test with a message.
inline constexpr std::chrono::seconds kWaitLimit{240};

// Drains the event channel on a thread of its own, like the event bridge.
class EventCollector {
 public:
  explicit EventCollector(Receiver<ResponseEvent> rx);
  ~EventCollector();
  std::vector<ResponseEvent> events() const;
  std::vector<ResponseEvent> transcriptions() const;  // spectrum events left out
  // Waits until `done` holds for the events so far; false on timeout.
  bool wait_for(const std::function<bool(const std::vector<ResponseEvent>&)>& done,
                std::chrono::milliseconds timeout = kWaitLimit);

 private:
  Receiver<ResponseEvent> rx_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<ResponseEvent> events_;
  std::thread thread_;
};

std::vector<float> stereo_tone(double seconds, std::uint32_t rate);
// Polls until `done` holds; false on timeout.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = kWaitLimit);
std::filesystem::path fresh_temp_dir(const std::string& name);

}  // namespace ostrel::capture_test
