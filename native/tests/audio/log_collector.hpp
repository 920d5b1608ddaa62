/*
 * Keeps every log event as a Record under a mutex so tests can inspect what reached the log.
 * enabled accepts every level and target, span callbacks do nothing, and records and errors return
 * vectors by value.
 */
#pragma once
// A log subscriber that keeps every record, for tests that check what
// reached the log.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logging/tracing.hpp"

namespace ostrel::audio_test {

struct Record {
  logging::Level level;
  std::string target;
  std::string message;
  logging::Fields fields;
  std::string field(const std::string& name) const;
};

class LogCollector : public logging::Subscriber {
 public:
  bool enabled(logging::Level, std::string_view) const override { return true; }
  void on_event(logging::Level level, std::string_view target, std::string_view message,
                const logging::Fields& fields) override;
  void on_span_open(logging::SpanData&) override {}
  void on_span_record(logging::SpanData&, const logging::Field&) override {}
  void on_span_close(logging::SpanData&) override {}
  std::vector<Record> records() const;
  std::vector<Record> errors() const;

 private:
  // mutable so the const accessors can take the lock.
  mutable std::mutex m_;
  std::vector<Record> records_;
};

}  // namespace ostrel::audio_test
