#pragma once
// Set-up of the process-wide log stream and the `log` command that writes
// the page's console lines into it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "logging/client_log_record.hpp"
#include "logging/log_settings.hpp"
#include "logging/span_exporter.hpp"

namespace ostrel::logging {

// Default info; our recognizer at info; the speech library's own lines,
// the index directory and the segment updater at warn.
inline constexpr const char* DEFAULT_LOG_FILTER =
    "info,noteloom::audio::whisper=info,noteloom::audio::whisper_log=warn,"
    "noteloom::search::directory=warn,noteloom::search::segment_updater=warn";

inline constexpr const char* kServiceName = "ostrel";
inline constexpr const char* kServiceVersionTag = "0.2.3";
inline constexpr std::chrono::milliseconds kExitFlushDeadline{5000};

// Where set-up reads its settings and writes its lines; tests put their own.
struct LoggingEnvironment {
  SettingsSources sources = default_settings_sources();
  std::FILE* out = stdout;
  std::FILE* err = stderr;  // warnings that do not stop start-up
  ExporterOptions exporter;
  HttpTransportOptions http;
};

// Keeps the exporter running; flushes queued spans when destroyed.
class LoggingGuard {
 public:
  explicit LoggingGuard(std::shared_ptr<BatchSpanExporter> exporter) : exporter_(std::move(exporter)) {}
  LoggingGuard(LoggingGuard&&) noexcept = default;
  LoggingGuard& operator=(LoggingGuard&& other) noexcept {
    if (this != &other) {
      shutdown(kExitFlushDeadline);
      exporter_ = std::move(other.exporter_);
    }
    return *this;
  }
  LoggingGuard(const LoggingGuard&) = delete;
  LoggingGuard& operator=(const LoggingGuard&) = delete;
  ~LoggingGuard() { shutdown(kExitFlushDeadline); }

  bool exporting() const { return exporter_ != nullptr; }
  // Sends what is queued; false when the deadline passed first.
  bool flush(std::chrono::milliseconds deadline) { return exporter_ ? exporter_->flush(deadline) : true; }
  // Sends what is queued until the deadline, then stops export for good.
  void shutdown(std::chrono::milliseconds deadline) {
    if (exporter_) exporter_->shutdown(deadline);
  }
  ExporterStats export_stats() const { return exporter_ ? exporter_->stats() : ExporterStats{}; }

 private:
  std::shared_ptr<BatchSpanExporter> exporter_;
};

// Prints the set-up lines, reads the log-service settings, and installs the
// filter, the export layer (when configured) and the console layer as the
// process-wide stream. An error is a start-up failure: its text is the
// message to end start-up with.
Result<LoggingGuard> setup_logging(std::string_view filter);
Result<LoggingGuard> setup_logging(std::string_view filter, const LoggingEnvironment& environment);

// The `log` command: the span "log" around log_js.
void log_command(const ClientLogRecord& record);

// The span "log_js" and, above Trace, one event at the record's level.
void log_js(std::uint16_t level, const std::string& message, const std::optional<std::string>& file,
            std::optional<std::uint32_t> line, const std::optional<std::string>& user_id,
            const std::optional<std::map<std::string, std::string>>& key_values);

}  // namespace ostrel::logging
