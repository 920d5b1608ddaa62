#pragma once
// The process-wide structured log stream: events and spans with a level,
// a target under `noteloom` and named fields. A subscriber installed once at
// start-up decides what is kept and where it goes.
#include <atomic>
#include <cstdint>
#include <initializer_list>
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

// A field as written at a call: nothing is copied unless the record is kept.
struct FieldRef {
  std::string_view key;
  std::string_view value;
};
using FieldRefs = std::initializer_list<FieldRef>;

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
  // The threshold of one target: the lowest level enabled() lets through.
  virtual Threshold threshold_for(std::string_view target) const;
};

// A target named in the code, with the filter's decision for it kept: a
// record below that threshold costs one relaxed load and a compare. The
// decision is made on the target's first record and made again whenever a
// subscriber is installed. Declare targets `constinit`, for the program's life.
class Target {
 public:
  constexpr explicit Target(std::string_view name) : name_(name) {}
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  std::string_view name() const { return name_; }
  operator std::string_view() const { return name_; }
  // 0 until the decision is made (nothing is dropped on it).
  Threshold kept_threshold() const { return threshold_.load(std::memory_order_relaxed); }
  friend bool operator==(const Target& t, std::string_view name) { return t.name_ == name; }

 private:
  friend struct TargetList;
  std::string_view name_;
  mutable std::atomic<Threshold> threshold_{0};
  mutable const Target* next_ = nullptr;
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
inline bool below(Level level, const Target& target) {
  return static_cast<Threshold>(level) < target.kept_threshold();
}
void dispatch_event(Level level, std::string_view target, std::string_view message, const Fields& fields);
void dispatch_event(Level level, std::string_view target, std::string_view message, FieldRefs fields);
void dispatch_event(Level level, const Target& target, std::string_view message, const Fields& fields);
void dispatch_event(Level level, const Target& target, std::string_view message, FieldRefs fields);
}  // namespace detail

bool enabled(Level level, std::string_view target);
bool enabled(Level level, const Target& target);

// A record below every threshold costs one relaxed load, before anything
// else is looked at; one for a Target below that target's threshold too.
inline void event(Level level, std::string_view target, std::string_view message, const Fields& fields = {}) {
  if (!detail::below_every_threshold(level)) detail::dispatch_event(level, target, message, fields);
}
inline void event(Level level, std::string_view target, std::string_view message, FieldRefs fields) {
  if (!detail::below_every_threshold(level)) detail::dispatch_event(level, target, message, fields);
}
inline void event(Level level, const Target& target, std::string_view message, const Fields& fields = {}) {
  if (!detail::below(level, target)) detail::dispatch_event(level, target, message, fields);
}
inline void event(Level level, const Target& target, std::string_view message, FieldRefs fields) {
  if (!detail::below(level, target)) detail::dispatch_event(level, target, message, fields);
}

#define OSTREL_LOG_AT(fn, lvl)                                                                                   \
  inline void fn(std::string_view target, std::string_view message, const Fields& fields = {}) {             \
    event(lvl, target, message, fields);                                                                      \
  }                                                                                                           \
  inline void fn(std::string_view target, std::string_view message, FieldRefs fields) {                      \
    event(lvl, target, message, fields);                                                                      \
  }                                                                                                           \
  inline void fn(const Target& target, std::string_view message, const Fields& fields = {}) {                \
    event(lvl, target, message, fields);                                                                      \
  }                                                                                                           \
  inline void fn(const Target& target, std::string_view message, FieldRefs fields) {                         \
    event(lvl, target, message, fields);                                                                      \
  }
OSTREL_LOG_AT(debug, Level::Debug)
OSTREL_LOG_AT(info, Level::Info)
OSTREL_LOG_AT(warn, Level::Warn)
OSTREL_LOG_AT(error, Level::Error)
#undef OSTREL_LOG_AT

// A span is entered on the current thread for its lifetime (RAII); events
// written meanwhile on this thread are recorded inside it. A kept span
// allocates nothing once its thread has opened a few: its record is reused.
class Span {
 public:
  Span(Level level, std::string_view target, std::string_view name, Fields fields = {});
  Span(Level level, std::string_view target, std::string_view name, FieldRefs fields);
  Span(Level level, const Target& target, std::string_view name, Fields fields = {});
  Span(Level level, const Target& target, std::string_view name, FieldRefs fields);
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
  // Sets a field; a field already on the span gets the new value.
  void record(std::string key, std::string value);
  bool active() const { return data_ != nullptr; }

 private:
  // Takes a reused record when the span is kept; false when it is not.
  bool start(Level level, std::string_view target, std::string_view name);
  void enter();

  Subscriber* sub_ = nullptr;  // kept alive until exit by set_subscriber
  std::unique_ptr<SpanData> data_;
};

// What a subscriber keeps on a span; it stays with the reused span record,
// so the subscriber can reuse its storage too.
struct SpanExtension {
  virtual ~SpanExtension() = default;
};

struct SpanData {
  Level level;
  std::string target;
  std::string name;
  Fields fields;
  Fields spare_fields;             // storage kept for reuse
  SpanData* parent = nullptr;      // enclosing span on this thread, if any
  std::uint64_t start_unix_ns = 0;
  std::uint64_t end_unix_ns = 0;
  std::unique_ptr<SpanExtension> extension;  // subscriber-owned per-span data
};

// The innermost span entered on this thread, or null.
SpanData* current_span();

// Resizes `v` to `n`, moving surplus elements into `spare` and taking new
// ones from there first: element storage (the strings' buffers) is never
// freed, so a reused record stops allocating once it has held its largest
// shape.
template <class T>
void resize_keeping(std::vector<T>& v, std::vector<T>& spare, std::size_t n) {
  while (v.size() > n) {
    spare.push_back(std::move(v.back()));
    v.pop_back();
  }
  while (v.size() < n) {
    if (spare.empty()) {
      v.emplace_back();
    } else {
      v.push_back(std::move(spare.back()));
      spare.pop_back();
    }
  }
}

// Copies into `out`, reusing its elements' storage (see resize_keeping).
void assign_fields(Fields& out, Fields& spare, const Fields& in);
void assign_fields(Fields& out, Fields& spare, FieldRefs in);

}  // namespace ostrel::logging
