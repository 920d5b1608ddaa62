#pragma once
// A closed span as the exporter sends it: ids, times, attributes and the
// events recorded inside it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "logging/tracing.hpp"

namespace ostrel::logging {

using TraceId = std::array<std::uint8_t, 16>;
using SpanId = std::array<std::uint8_t, 8>;

struct ExportedEvent {
  std::uint64_t time_unix_ns = 0;
  std::string name;
  Fields attributes;
  Fields spare_attributes;  // storage kept for reuse; never sent
};

struct ExportedSpan {
  TraceId trace_id{};
  SpanId span_id{};
  std::optional<SpanId> parent_span_id;
  std::string name;
  std::uint64_t start_unix_ns = 0;
  std::uint64_t end_unix_ns = 0;
  Fields attributes;
  std::vector<ExportedEvent> events;
  Fields spare_attributes;                  // storage kept for reuse; never sent
  std::vector<ExportedEvent> spare_events;  // likewise
};

// Who sends: the resource that every batch names.
struct ExportResource {
  std::string service_name;
  Fields attributes;  // beside service.name
};

}  // namespace ostrel::logging
