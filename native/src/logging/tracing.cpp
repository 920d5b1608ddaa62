/*
 * Routes log events and spans from any thread to the one current subscriber, and keeps per-target
 * filter decisions so that most filtered records cost a single atomic load. The current subscriber
 * is an atomic raw pointer; every subscriber ever installed stays in a vector until exit, so that
 * pointer never dangles. A Target joins an intrusive list under g_mutex on its first record, and
 * set_subscriber walks that list under the same lock to redo every decision. A kept Span takes a
 * SpanData from a thread-local pool, becomes the thread's current span, and on destruction
 * restores its parent and returns the record to the pool, which relies on spans ending in reverse
 * order of their start, as RAII scoping gives.
 */
#include "logging/tracing.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

namespace ostrel::logging {

// Every Target that has made its decision, so a new subscriber can redo it.
struct TargetList {
  // Only called from decide() under g_mutex, after the threshold is stored, so each target is
  // pushed at most once.
  static void add(const Target& t, const Target*& head) {
    t.next_ = head;
    head = &t;
  }
  static const Target* next(const Target& t) { return t.next_; }
  static void decide(const Target& t, const Subscriber* s) {
    // threshold_for yields 1 to 6 and a null subscriber gives kOff (6), so a decided target never
    // reads 0 and never looks undecided again.
    t.threshold_.store(s ? s->threshold_for(t.name_) : kOff, std::memory_order_relaxed);
  }
};

namespace {

std::uint64_t now_unix_ns() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// Used until set-up installs the real stream: plain lines at info and above.
class DefaultSubscriber final : public Subscriber {
 public:
  // Info is 3, so Trace and Debug records are refused here.
  bool enabled(Level level, std::string_view) const override { return level >= Level::Info; }
  void on_event(Level level, std::string_view target, std::string_view message,
                const Fields& fields) override {
    std::string line = std::string(level_name(level)) + " " + std::string(target) + ": " +
                       std::string(message);
    for (const auto& [k, v] : fields) line += " " + k + "=" + v;
    line += "\n";
    // One fwrite per line keeps a line whole; the flush makes it visible at once.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  void on_span_open(SpanData&) override {}
  void on_span_record(SpanData&, const Field&) override {}
  void on_span_close(SpanData&) override {}
  // Matches enabled(), so Trace and Debug records stop at below_every_threshold before this object
  // is reached.
  Threshold lowest_threshold() const override { return static_cast<Threshold>(Level::Info); }
};

std::mutex g_mutex;  // installs, and the decisions of targets
// Every subscriber ever installed, so a raw pointer taken on any thread
// never dangles; set-up installs one, so this stays tiny.
std::vector<std::shared_ptr<Subscriber>>& installed() {
  // Seeded with the default subscriber, which is what g_current starts from; entries are never
  // removed.
  static std::vector<std::shared_ptr<Subscriber>> all{std::make_shared<DefaultSubscriber>()};
  return all;
}
std::atomic<Subscriber*> g_current{installed().front().get()};
const Target* g_targets = nullptr;  // under g_mutex
thread_local SpanData* t_current = nullptr;

// The acquire pairs with the release store in set_subscriber, so a newly installed subscriber is
// seen fully built.
Subscriber* current() { return g_current.load(std::memory_order_acquire); }

// Makes a target's decision under the lock that installs subscribers, so a
// decision can never outlive the subscriber it was made for.
void decide(const Target& t) {
  std::lock_guard lock(g_mutex);
  // Another thread may have decided between the unlocked check and this lock; adding the target
  // again would link it to itself (next_ pointing at its own address) and make the list walk
  // endless.
  if (t.kept_threshold() != 0) return;
  // Made under the lock that set_subscriber takes, so a decision for a replaced subscriber cannot
  // land after set_subscriber has redone all targets.
  TargetList::decide(t, current());
  TargetList::add(t, g_targets);
}

// Below the target's threshold; the decision is made now on its first record.
bool decided_below(Level level, const Target& t) {
  // Unlocked relaxed read; only the first record of a target takes the lock.
  if (t.kept_threshold() == 0) decide(t);
  // Example: a target decided at Warn (4) drops an Info (3) record here.
  return detail::below(level, t);
}

// Copies the views into owned strings, done only once the subscriber has accepted the record.
Fields owned(FieldRefs refs) {
  Fields out;
  out.reserve(refs.size());
  for (const auto& f : refs) out.emplace_back(std::string(f.key), std::string(f.value));
  return out;
}

// Span records, reused per thread: a kept span takes one and gives it back.
class SpanPool {
 public:
  std::unique_ptr<SpanData> take() {
    if (free_.empty()) return std::make_unique<SpanData>();
    auto data = std::move(free_.back());
    free_.pop_back();
    return data;
  }
  void give(std::unique_ptr<SpanData> data) {
    // Past 32 records the surplus is freed with the unique_ptr.
    if (free_.size() < kKept) free_.push_back(std::move(data));
  }

 private:
  static constexpr std::size_t kKept = 32;  // deeper nesting than any caller's
  std::vector<std::unique_ptr<SpanData>> free_;
};
// Per thread, so take and give need no lock; a record returns to the pool of the thread that
// destroys its span.
thread_local SpanPool t_pool;

}  // namespace

const char* level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  // Reached only for a value outside the enumerators.
  return "INFO";
}

Threshold Subscriber::threshold_for(std::string_view target) const {
  // Scans upward from Trace and returns the first level enabled() accepts: a subscriber that takes
  // Warn and above gives 4; one that takes nothing gives kOff.
  for (Threshold t = static_cast<Threshold>(Level::Trace); t < kOff; ++t) {
    if (enabled(static_cast<Level>(t), target)) return t;
  }
  return kOff;
}

namespace detail {
std::atomic<Threshold> lowest_threshold{static_cast<Threshold>(Level::Info)};

void dispatch_event(Level level, std::string_view target, std::string_view message, const Fields& fields) {
  // Plain string targets have no cached decision, so the subscriber is asked on every record.
  Subscriber* s = current();
  if (s && s->enabled(level, target)) s->on_event(level, target, message, fields);
}

void dispatch_event(Level level, std::string_view target, std::string_view message, FieldRefs fields) {
  Subscriber* s = current();
  if (s && s->enabled(level, target)) s->on_event(level, target, message, owned(fields));
}

void dispatch_event(Level level, const Target& target, std::string_view message, const Fields& fields) {
  // The cached threshold only rules records out; the subscriber's enabled() still makes the final
  // call.
  if (decided_below(level, target)) return;
  dispatch_event(level, target.name(), message, fields);
}

void dispatch_event(Level level, const Target& target, std::string_view message, FieldRefs fields) {
  if (decided_below(level, target)) return;
  dispatch_event(level, target.name(), message, fields);
}
}  // namespace detail

void set_subscriber(std::shared_ptr<Subscriber> s) {
  std::lock_guard lock(g_mutex);
  // Nothing is ever removed, so raw pointers taken earlier on other threads stay valid; a null
  // install switches every record off.
  if (s) installed().push_back(s);
  detail::lowest_threshold.store(s ? s->lowest_threshold() : kOff, std::memory_order_relaxed);
  g_current.store(s.get(), std::memory_order_release);
  // Redone under g_mutex, so a concurrent decide() cannot record a decision for the old
  // subscriber.
  for (const Target* t = g_targets; t; t = TargetList::next(*t)) TargetList::decide(*t, s.get());
}

std::shared_ptr<Subscriber> subscriber() {
  std::lock_guard lock(g_mutex);
  Subscriber* s = current();
  // Finds the owning shared_ptr for the raw current pointer; null when a null subscriber was
  // installed.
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

bool enabled(Level level, const Target& target) {
  return !decided_below(level, target) && enabled(level, target.name());
}

SpanData* current_span() { return t_current; }

void assign_fields(Fields& out, Fields& spare, const Fields& in) {
  // Assigning into existing strings reuses their buffers instead of allocating new ones.
  resize_keeping(out, spare, in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    out[i].first.assign(in[i].first);
    out[i].second.assign(in[i].second);
  }
}

void assign_fields(Fields& out, Fields& spare, FieldRefs in) {
  resize_keeping(out, spare, in.size());
  std::size_t i = 0;
  for (const auto& f : in) {
    out[i].first.assign(f.key);
    out[i].second.assign(f.value);
    ++i;
  }
}

bool Span::start(Level level, std::string_view target, std::string_view name) {
  // Kept for the span's whole life, so open, record and close all reach the same subscriber even
  // if another is installed meanwhile.
  sub_ = current();
  if (!sub_ || !sub_->enabled(level, target)) return false;
  data_ = t_pool.take();
  data_->level = level;
  data_->target.assign(target);
  data_->name.assign(name);
  data_->parent = t_current;
  data_->start_unix_ns = now_unix_ns();
  // The record is reused, so the end time of its previous span must be cleared.
  data_->end_unix_ns = 0;
  return true;
}

void Span::enter() {
  sub_->on_span_open(*data_);
  // The subscriber sees the span opened before it becomes the thread's current span.
  t_current = data_.get();
}

Span::Span(Level level, std::string_view target, std::string_view name, Fields fields) {
  if (detail::below_every_threshold(level) || !start(level, target, name)) return;
  // The swap leaves the record's old fields in the by-value parameter, which frees them on return,
  // so this overload does not reuse field storage as the FieldRefs one does.
  data_->fields.swap(fields);
  enter();
}

Span::Span(Level level, std::string_view target, std::string_view name, FieldRefs fields) {
  if (detail::below_every_threshold(level) || !start(level, target, name)) return;
  assign_fields(data_->fields, data_->spare_fields, fields);
  enter();
}

Span::Span(Level level, const Target& target, std::string_view name, Fields fields) {
  if (decided_below(level, target) || !start(level, target.name(), name)) return;
  data_->fields.swap(fields);
  enter();
}

Span::Span(Level level, const Target& target, std::string_view name, FieldRefs fields) {
  if (decided_below(level, target) || !start(level, target.name(), name)) return;
  assign_fields(data_->fields, data_->spare_fields, fields);
  enter();
}

Span::~Span() {
  if (!data_) return;
  // Restoring the parent assumes this is the innermost open span on the thread.
  t_current = data_->parent;
  data_->end_unix_ns = now_unix_ns();
  // Called before the record goes back to the pool, while its contents are still intact.
  sub_->on_span_close(*data_);
  t_pool.give(std::move(data_));
}

void Span::record(std::string key, std::string value) {
  if (!data_) return;
  Field f{std::move(key), std::move(value)};
  // The subscriber sees the field before it is stored on the span.
  sub_->on_span_record(*data_, f);
  // Linear search: a key already present keeps its position and gets the new value, so keys stay
  // unique.
  for (auto& existing : data_->fields) {
    if (existing.first == f.first) {
      existing.second = std::move(f.second);
      return;
    }
  }
  data_->fields.push_back(std::move(f));
}

}  // namespace ostrel::logging
