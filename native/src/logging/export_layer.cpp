#include "logging/export_layer.hpp"

#include <chrono>
#include <random>
#include <thread>

namespace ostrel::logging {
namespace {

// What the layer keeps on an open span.
struct OpenSpan {
  TraceId trace_id{};
  SpanId span_id{};
  std::optional<SpanId> parent_span_id;
  std::vector<ExportedEvent> events;
};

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
    for (std::size_t i = 0; i < N; i += 8) {
      auto bits = id_source()();
      for (std::size_t j = 0; j < 8 && i + j < N; ++j) id[i + j] = static_cast<std::uint8_t>(bits >> (8 * j));
    }
  } while (id == std::array<std::uint8_t, N>{});  // all-zero ids are invalid
  return id;
}

OpenSpan* open_span_of(SpanData* span) { return span ? static_cast<OpenSpan*>(span->extension.get()) : nullptr; }

std::uint64_t now_unix_ns() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

void ExportLayer::on_span_open(SpanData& span) {
  auto open = std::make_shared<OpenSpan>();
  if (OpenSpan* parent = open_span_of(span.parent)) {
    open->trace_id = parent->trace_id;
    open->parent_span_id = parent->span_id;
  } else {
    open->trace_id = random_id<16>();
  }
  open->span_id = random_id<8>();
  span.extension = std::move(open);
}

void ExportLayer::on_event(Level level, std::string_view target, std::string_view message, const Fields& fields) {
  OpenSpan* open = open_span_of(current_span());
  if (!open) return;
  ExportedEvent e;
  e.time_unix_ns = now_unix_ns();
  e.name = std::string(message);
  e.attributes.reserve(fields.size() + 2);
  e.attributes.emplace_back("level", level_name(level));
  e.attributes.emplace_back("target", std::string(target));
  e.attributes.insert(e.attributes.end(), fields.begin(), fields.end());
  open->events.push_back(std::move(e));
}

void ExportLayer::on_span_close(SpanData& span) {
  OpenSpan* open = open_span_of(&span);
  if (!open) return;
  ExportedSpan out;
  out.trace_id = open->trace_id;
  out.span_id = open->span_id;
  out.parent_span_id = open->parent_span_id;
  out.name = span.name;
  out.start_unix_ns = span.start_unix_ns;
  out.end_unix_ns = span.end_unix_ns;
  out.attributes = std::move(span.fields);  // the span is gone after this call
  out.attributes.emplace_back("code.namespace", span.target);
  out.events = std::move(open->events);
  exporter_->enqueue(std::move(out));
}

}  // namespace ostrel::logging
