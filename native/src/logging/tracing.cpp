#include "logging/tracing.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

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
// Every subscriber ever installed, so a raw pointer taken on any thread
// never dangles; set-up installs one, so this stays tiny.
std::vector<std::shared_ptr<Subscriber>>& installed() {
  static std::vector<std::shared_ptr<Subscriber>> all{std::make_shared<DefaultSubscriber>()};
  return all;
}
std::atomic<Subscriber*> g_current{installed().front().get()};
thread_local SpanData* t_current = nullptr;

Subscriber* current() { return g_current.load(std::memory_order_acquire); }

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

namespace detail {
std::atomic<Threshold> lowest_threshold{static_cast<Threshold>(Level::Info)};

void dispatch_event(Level level, std::string_view target, std::string_view message, const Fields& fields) {
  Subscriber* s = current();
  if (s && s->enabled(level, target)) s->on_event(level, target, message, fields);
}
}  // namespace detail

void set_subscriber(std::shared_ptr<Subscriber> s) {
  std::lock_guard lock(g_mutex);
  if (s) installed().push_back(s);
  detail::lowest_threshold.store(s ? s->lowest_threshold() : kOff, std::memory_order_relaxed);
  g_current.store(s.get(), std::memory_order_release);
}

std::shared_ptr<Subscriber> subscriber() {
  std::lock_guard lock(g_mutex);
  Subscriber* s = current();
  for (const auto& kept : installed()) {
    if (kept.get() == s) return kept;
  }
  return nullptr;
}

bool enabled(Level level, std::string_view target) {
  if (detail::below_every_threshold(level)) return false;
  Subscriber* s = current();
  return s && s->enabled(level, target);
}

SpanData* current_span() { return t_current; }

Span::Span(Level level, std::string_view target, std::string_view name, Fields fields) {
  if (detail::below_every_threshold(level)) return;
  sub_ = current();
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
