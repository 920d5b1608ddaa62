#pragma once
// Turns spans that passed the filter into exported spans: ids when a span
// opens, its events as they happen, the whole span to the exporter when it
// closes. Events outside any span are not exported.
#include <memory>
#include <string_view>

#include "logging/span_exporter.hpp"
#include "logging/tracing.hpp"

namespace ostrel::logging {

class ExportLayer {
 public:
  explicit ExportLayer(std::shared_ptr<BatchSpanExporter> exporter) : exporter_(std::move(exporter)) {}
  void on_span_open(SpanData& span);
  void on_event(Level level, std::string_view target, std::string_view message, const Fields& fields);
  void on_span_close(SpanData& span);

 private:
  std::shared_ptr<BatchSpanExporter> exporter_;
};

}  // namespace ostrel::logging
