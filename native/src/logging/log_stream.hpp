#pragma once
// The process-wide stream as set-up installs it: the filter decides first,
// then the export layer (when the log service is configured) and the console
// layer see what passed.
#include <memory>
#include <optional>

#include "logging/console_layer.hpp"
#include "logging/export_layer.hpp"
#include "logging/filter.hpp"
#include "logging/tracing.hpp"

namespace ostrel::logging {

class LogStream final : public Subscriber {
 public:
  LogStream(LevelFilter filter, std::optional<ExportLayer> export_layer, ConsoleLayer console)
      : filter_(std::move(filter)), export_(std::move(export_layer)), console_(console) {}

  bool enabled(Level level, std::string_view target) const override { return filter_.enabled(level, target); }
  Threshold lowest_threshold() const override { return filter_.lowest_threshold(); }
  Threshold threshold_for(std::string_view target) const override { return filter_.threshold_for(target); }
  void on_event(Level level, std::string_view target, std::string_view message, const Fields& fields) override {
    if (export_) export_->on_event(level, target, message, fields);
    console_.write_event(level, target, message, fields, current_span());
  }
  void on_span_open(SpanData& span) override {
    if (export_) export_->on_span_open(span);
  }
  void on_span_record(SpanData&, const Field&) override {}
  void on_span_close(SpanData& span) override {
    if (export_) export_->on_span_close(span);
  }

 private:
  LevelFilter filter_;
  std::optional<ExportLayer> export_;
  ConsoleLayer console_;
};

}  // namespace ostrel::logging
