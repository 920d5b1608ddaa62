/*
 * Builds exported spans from the tracing callbacks. on_span_open attaches an OpenSpan to the span
 * record, giving it a trace id that is either inherited from an open parent or freshly drawn, plus
 * a new span id. on_event appends each event to the current open span. on_span_close copies ids,
 * times, fields and events into a per-thread outgoing span and hands it to the exporter. Both the
 * OpenSpan and the outgoing span keep their storage between uses.
 */
#include "logging/export_layer.hpp"

#include <chrono>
#include <random>
#include <thread>

namespace ostrel::logging {
namespace {

// What the layer keeps on an open span; it stays with the reused span
// record, events and all, so their storage is reused too.
struct OpenSpan final : SpanExtension {
  // Cleared on close, so a reused span record is not taken for an open one.
  bool active = false;
  TraceId trace_id{};
  SpanId span_id{};
  std::optional<SpanId> parent_span_id;
  std::vector<ExportedEvent> events;  // the first event_count are this span's
  std::size_t event_count = 0;
};

// Gives one generator per thread, seeded from the random device and the thread id, so threads draw
// ids without sharing state.
std::mt19937_64& id_source() {
  thread_local std::mt19937_64 source([] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(),
                       static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
    return std::mt19937_64(seed);
  }());
  return source;
}

template <std::size_t N>
std::array<std::uint8_t, N> random_id() {
  std::array<std::uint8_t, N> id{};
  do {
    // Each 64-bit draw fills up to 8 bytes, low byte first: two draws for N = 16, one for N = 8.
    for (std::size_t i = 0; i < N; i += 8) {
      auto bits = id_source()();
      for (std::size_t j = 0; j < 8 && i + j < N; ++j) id[i + j] = static_cast<std::uint8_t>(bits >> (8 * j));
    }
  } while (id == std::array<std::uint8_t, N>{});  // all-zero ids are invalid
  return id;
}

// Returns null when there is no span, no OpenSpan extension, or the span has already closed.
OpenSpan* open_span_of(SpanData* span) {
  auto* open = span ? dynamic_cast<OpenSpan*>(span->extension.get()) : nullptr;
  return open && open->active ? open : nullptr;
}

// The span as it is handed to the exporter, filled in place; the exporter
// swaps it with a queue slot, so its storage comes back reused.
thread_local ExportedSpan t_outgoing;

std::uint64_t now_unix_ns() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

// An existing OpenSpan is reused rather than replaced, which keeps its event vector's storage.
void ExportLayer::on_span_open(SpanData& span) {
  auto* open = dynamic_cast<OpenSpan*>(span.extension.get());
  if (!open) {
    span.extension = std::make_unique<OpenSpan>();
    open = static_cast<OpenSpan*>(span.extension.get());
  }
  open->active = true;
  open->event_count = 0;
  // A child of an open span shares that span's trace and records its span id as parent; otherwise
  // this span starts a new trace.
  if (OpenSpan* parent = open_span_of(span.parent)) {
    open->trace_id = parent->trace_id;
    open->parent_span_id = parent->span_id;
  } else {
    open->trace_id = random_id<16>();
    open->parent_span_id.reset();
  }
  open->span_id = random_id<8>();
}

void ExportLayer::on_event(Level level, std::string_view target, std::string_view message, const Fields& fields) {
  OpenSpan* open = open_span_of(current_span());
  if (!open) return;
  // The vector grows only when every stored slot is in use. Older slots are overwritten in place,
  // and event_count alone decides which ones belong to this span.
  if (open->event_count == open->events.size()) open->events.emplace_back();
  ExportedEvent& e = open->events[open->event_count++];
  e.time_unix_ns = now_unix_ns();
  e.name.assign(message);
  // The two fixed attributes, level and target, come before the event's own fields.
  resize_keeping(e.attributes, e.spare_attributes, fields.size() + 2);
  e.attributes[0].first.assign("level");
  e.attributes[0].second.assign(level_name(level));
  e.attributes[1].first.assign("target");
  e.attributes[1].second.assign(target);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    e.attributes[i + 2].first.assign(fields[i].first);
    e.attributes[i + 2].second.assign(fields[i].second);
  }
}

void ExportLayer::on_span_close(SpanData& span) {
  OpenSpan* open = open_span_of(&span);
  if (!open) return;
  open->active = false;
  ExportedSpan& out = t_outgoing;
  out.trace_id = open->trace_id;
  out.span_id = open->span_id;
  out.parent_span_id = open->parent_span_id;
  out.name.assign(span.name);
  out.start_unix_ns = span.start_unix_ns;
  out.end_unix_ns = span.end_unix_ns;
  assign_fields(out.attributes, out.spare_attributes, span.fields);
  // Adds one slot after the span's fields for code.namespace, which holds the span's target.
  resize_keeping(out.attributes, out.spare_attributes, span.fields.size() + 1);
  out.attributes.back().first.assign("code.namespace");
  out.attributes.back().second.assign(span.target);
  // Only the first event_count stored events are copied, in the order they were recorded.
  resize_keeping(out.events, out.spare_events, open->event_count);
  for (std::size_t i = 0; i < open->event_count; ++i) {
    out.events[i].time_unix_ns = open->events[i].time_unix_ns;
    out.events[i].name.assign(open->events[i].name);
    assign_fields(out.events[i].attributes, out.events[i].spare_attributes, open->events[i].attributes);
  }
  exporter_->enqueue_reusing(out);
}

}  // namespace ostrel::logging
