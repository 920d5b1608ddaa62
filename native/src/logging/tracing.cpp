#include "logging/tracing.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace ostrel::logging {
namespace {

std::uint64_t now_unix_ns() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// Used until set-up installs the real stream: plain lines at info and above.
class DefaultSubscriber final : public Subscriber {
 public:
  bool enabled(Level level, std::string_view) const override { return level >= Level::Info; }
  void on_event(Level level, std::string_view target, std::string_view message,
                const Fields& fields) override {
    std::string line = std::string(level_name(level)) + " " + std::string(target) + ": " +
                       std::string(message);
    for (const auto& [k, v] : fields) line += " " + k + "=" + v;
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  void on_span_open(SpanData&) override {}
  void on_span_record(SpanData&, const Field&) override {}
  void on_span_close(SpanData&) override {}
  Threshold lowest_threshold() const override { return static_cast<Threshold>(Level::Info); }
};

std::mutex g_mutex;
std::shared_ptr<Subscriber> g_subscriber = std::make_shared<DefaultSubscriber>();
// Mirrors g_subscriber->lowest_threshold() so a dropped record takes no lock.
std::atomic<Threshold> g_lowest{static_cast<Threshold>(Level::Info)};
thread_local SpanData* t_current = nullptr;

bool below_every_threshold(Level level) {
  return static_cast<Threshold>(level) < g_lowest.load(std::memory_order_relaxed);
}

}  // namespace

const char* level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

void set_subscriber(std::shared_ptr<Subscriber> s) {
  std::lock_guard lock(g_mutex);
  g_lowest.store(s ? s->lowest_threshold() : kOff, std::memory_order_relaxed);
  g_subscriber = std::move(s);
}

std::shared_ptr<Subscriber> subscriber() {
  std::lock_guard lock(g_mutex);
  return g_subscriber;
}

bool enabled(Level level, std::string_view target) {
  if (below_every_threshold(level)) return false;
  auto s = subscriber();
  return s && s->enabled(level, target);
}

void event(Level level, std::string_view target, std::string_view message, const Fields& fields) {
  if (below_every_threshold(level)) return;
  auto s = subscriber();
  if (s && s->enabled(level, target)) s->on_event(level, target, message, fields);
}

SpanData* current_span() { return t_current; }

Span::Span(Level level, std::string_view target, std::string_view name, Fields fields) {
  if (below_every_threshold(level)) return;
  sub_ = subscriber();
  if (!sub_ || !sub_->enabled(level, target)) return;
  data_ = std::make_unique<SpanData>();
  data_->level = level;
  data_->target = std::string(target);
  data_->name = std::string(name);
  data_->fields = std::move(fields);
  data_->parent = t_current;
  data_->start_unix_ns = now_unix_ns();
  sub_->on_span_open(*data_);
  t_current = data_.get();
}

Span::~Span() {
  if (!data_) return;
  t_current = data_->parent;
  data_->end_unix_ns = now_unix_ns();
  sub_->on_span_close(*data_);
}

void Span::record(std::string key, std::string value) {
  if (!data_) return;
  Field f{std::move(key), std::move(value)};
  sub_->on_span_record(*data_, f);
  for (auto& existing : data_->fields) {
    if (existing.first == f.first) {
      existing.second = std::move(f.second);
      return;
    }
  }
  data_->fields.push_back(std::move(f));
}

}  // namespace ostrel::logging
