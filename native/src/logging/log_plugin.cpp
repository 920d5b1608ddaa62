/*
 * Sets up logging and records log messages sent from the page. setup_logging prints its progress,
 * reads the log service settings, builds the level filter and the console layer, adds an export
 * layer only when the service is configured, and installs the resulting LogStream as the
 * subscriber. log_command wraps each page record in a "log" span and passes it to log_js. log_js
 * opens a "log_js" span and, for levels 2 to 5, emits an event at the matching level.
 */
#include "logging/log_plugin.hpp"

#include "logging/console_layer.hpp"
#include "logging/debug_text.hpp"
#include "logging/log_stream.hpp"
#include "logging/otlp_http.hpp"
#include "logging/targets.hpp"
#include "logging/tracing.hpp"

namespace ostrel::logging {
namespace {

// The value is escaped, so settings text cannot add lines of its own, and the stream is flushed
// after every line.
void print_line(std::FILE* out, std::string_view label, std::string_view value) {
  const std::string line = escaped_line(label, value);
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

// The export layer's exporter, or the start-up failure text. The token is
// checked and used here but never put into any text.
Result<std::shared_ptr<BatchSpanExporter>> build_exporter(const LogServiceSettings& s,
                                                          const LoggingEnvironment& env) {
  // An empty dataset counts as unset; the failure texts name only the setting, never its value.
  if (!s.dataset || s.dataset->empty()) return make_error("Failed to set AXIOM_DATASET");
  if (!s.token || !is_token_form(*s.token)) return make_error("Failed to set AXIOM_TOKEN");
  // Without an endpoint setting, the default ingest endpoint is used.
  std::string endpoint = s.endpoint ? *s.endpoint : kDefaultIngestEndpoint;
  auto transport = OtlpHttpTransport::create(endpoint, *s.token, *s.dataset, env.http);
  if (!transport) return make_error("Failed to build OpenTelemetry layer");
  ExportResource resource{kServiceName, {{"version", kServiceVersionTag}}};
  return std::make_shared<BatchSpanExporter>(std::move(resource), std::move(transport).value(), env.exporter);
}

// Maps page levels 2 to Debug, 4 to Warn and 5 to Error; 3 and any other number become Info.
Level event_level(std::uint16_t level) {
  switch (level) {
    case 2: return Level::Debug;
    case 4: return Level::Warn;
    case 5: return Level::Error;
    default: return Level::Info;
  }
}

}  // namespace

// Uses a default-constructed environment.
Result<LoggingGuard> setup_logging(std::string_view filter) { return setup_logging(filter, LoggingEnvironment{}); }

Result<LoggingGuard> setup_logging(std::string_view filter, const LoggingEnvironment& env) {
  print_line(env.out, "Setting up logging: ", filter);
  // A failed settings read ends set-up with that error before any subscriber is installed.
  auto read = OSTREL_TRY(read_log_service_settings(env.sources));
  if (!read.settings_file_problem.empty()) {
    print_line(env.err, "warning: the log service settings file is ignored: ", read.settings_file_problem);
  }
  const LogServiceSettings& settings = read.settings;
  print_line(env.out, "Using AXIOM_ORG_ID: ", settings.org_id.value_or(""));
  print_line(env.out, "Using AXIOM_DATASET: ", settings.dataset.value_or(""));

  LevelFilter level_filter = LevelFilter::parse_or_info(filter);
  ConsoleLayer console(env.out);

  std::shared_ptr<BatchSpanExporter> exporter;
  // Without configuration, logging still runs with the console layer only.
  if (!settings.configured()) {
    print_line(env.out, "Log service not configured, running without span export", "");
  } else {
    // The credential store problem is shown only when it left the token unset.
    if (!read.token_store_problem.empty() && !settings.token) {
      print_line(env.out, "Could not read the log service token from the credential store: ",
                 read.token_store_problem);
    }
    // A configured service whose exporter cannot be built fails the whole set-up.
    exporter = OSTREL_TRY(build_exporter(settings, env));
  }

  std::optional<ExportLayer> export_layer;
  if (exporter) export_layer.emplace(exporter);
  set_subscriber(std::make_shared<LogStream>(std::move(level_filter), std::move(export_layer), console));
  print_line(env.out, "Setting up log complete", "");
  // The guard holds the exporter, which is null when no export layer was added.
  return LoggingGuard(std::move(exporter));
}

void log_command(const ClientLogRecord& r) {
  Fields fields;
  // The debug fields are built only when the root target is enabled at info; otherwise the span
  // gets an empty field list.
  if (enabled(Level::Info, targets::kRoot)) {
    fields = {{"level", std::string(log_level_debug_name(r.level))},
              {"message", r.message},
              {"file", debug_optional(r.file)},
              {"line", debug_optional(r.line)},
              {"user_id", debug_optional(r.user_id)},
              {"key_values", debug_optional(r.key_values)}};
  }
  Span span(Level::Info, targets::kRoot, "log", std::move(fields));
  log_js(r.level, r.message, r.file, r.line, r.user_id, r.key_values);
}

void log_js(std::uint16_t level, const std::string& message, const std::optional<std::string>& file,
            std::optional<std::uint32_t> line, const std::optional<std::string>& user_id,
            const std::optional<std::map<std::string, std::string>>& key_values) {
  if (level < 1 || level > 5) return;  // the dispatcher refuses these before we are called
  std::optional<Span> span;
  if (enabled(Level::Info, targets::kLogPlugin)) {
    span.emplace(Level::Info, targets::kLogPlugin, "log_js",
                 Fields{{"level", std::string(log_level_debug_name(level))},
                        {"message", message},
                        {"file", debug_optional(file)},
                        {"line", debug_optional(line)},
                        {"user_id", debug_optional(user_id)}});
    // These record calls replace the debug renderings with plain values: a missing file becomes
    // "unknown", a missing line "0" and a missing user "unknown".
    span->record("file", file.value_or("unknown"));
    span->record("line", std::to_string(line.value_or(0)));
    span->record("user_id", user_id.value_or("unknown"));
  }
  if (level == 1) return;  // Trace: the spans only
  Level at = event_level(level);
  // The event is checked against the filter at its own level, separately from the span's info
  // check.
  if (!enabled(at, targets::kLogPlugin)) return;
  event(at, targets::kLogPlugin, message, {{"key_values", debug_optional(key_values)}});
}

}  // namespace ostrel::logging
