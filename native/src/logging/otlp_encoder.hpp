#pragma once
// Protobuf body of an OTLP/HTTP trace export (ExportTraceServiceRequest),
// encoded by hand: only the few messages and field kinds the exporter sends.
#include <span>
#include <string>
#include <vector>

#include "logging/exported_span.hpp"

namespace ostrel::logging {

inline constexpr const char* kScopeName = "ostrel";

std::string encode_trace_request(const ExportResource& resource, std::span<const ExportedSpan> spans);

}  // namespace ostrel::logging
