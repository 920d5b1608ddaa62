#pragma once
// The process-wide structured log stream: events and spans with a level,
// a target under `noteloom` and named fields. A subscriber installed once at
// start-up decides what is kept and where it goes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::logging {

enum class Level : std::uint8_t { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };
const char* level_name(Level level);  // "TRACE", "DEBUG", ...

// A level threshold: records at or above it pass. kOff lets nothing pass.
using Threshold = std::uint8_t;
inline constexpr Threshold kOff = 6;

using Field = std::pair<std::string, std::string>;
using Fields = std::vector<Field>;

struct SpanData;

class Subscriber {
 public:
  virtual ~Subscriber() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void on_event(Level level, std::string_view target, std::string_view message,
                        const Fields& fields) = 0;
  virtual void on_span_open(SpanData& span) = 0;
  virtual void on_span_record(SpanData& span, const Field& field) = 0;
  virtual void on_span_close(SpanData& span) = 0;
  // The most verbose threshold any target has; a record below it is dropped
  // before the subscriber is even looked up.
  virtual Threshold lowest_threshold() const { return static_cast<Threshold>(Level::Trace); }
};

// Installs the stream; later records go to it. Before any install, records
// at info and above go to standard output. A replaced subscriber is kept
// alive until exit, so a record in flight on another thread stays valid.
void set_subscriber(std::shared_ptr<Subscriber> subscriber);
std::shared_ptr<Subscriber> subscriber();

namespace detail {
// The installed subscriber's lowest_threshold(), read without a lock.
extern std::atomic<Threshold> lowest_threshold;
inline bool below_every_threshold(Level level) {
  return static_cast<Threshold>(level) < lowest_threshold.load(std::memory_order_relaxed);
}
void dispatch_event(Level level, std::string_view target, std::string_view message, const Fields& fields);
}  // namespace detail

bool enabled(Level level, std::string_view target);
// A record below every threshold costs one relaxed load, before anything
// else is looked at.
inline void event(Level level, std::string_view target, std::string_view message, const Fields& fields = {}) {
  if (!detail::below_every_threshold(level)) detail::dispatch_event(level, target, message, fields);
}

inline void info(std::string_view target, std::string_view message, const Fields& fields = {}) {
  event(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, const Fields& fields = {}) {
  event(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, const Fields& fields = {}) {
  event(Level::Error, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, const Fields& fields = {}) {
  event(Level::Debug, target, message, fields);
}

// A span is entered on the current thread for its lifetime (RAII); events
// written meanwhile on this thread are recorded inside it.
class Span {
 public:
  Span(Level level, std::string_view target, std::string_view name, Fields fields = {});
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
  // Sets a field; a field already on the span gets the new value.
  void record(std::string key, std::string value);
  bool active() const { return data_ != nullptr; }

 private:
  Subscriber* sub_ = nullptr;  // kept alive until exit by set_subscriber
  std::unique_ptr<SpanData> data_;
};

struct SpanData {
  Level level;
  std::string target;
  std::string name;
  Fields fields;
  SpanData* parent = nullptr;      // enclosing span on this thread, if any
  std::uint64_t start_unix_ns = 0;
  std::uint64_t end_unix_ns = 0;
  std::shared_ptr<void> extension;  // subscriber-owned per-span data
};

// The innermost span entered on this thread, or null.
SpanData* current_span();

}  // namespace ostrel::logging
