// Logging costs against spdlog in the same run: an event the filter drops,
// an event written to the console (both through stdout, redirected to
// /dev/null unless --keep-stdout), a span queued for export, and the
// exporter's sustained rate to a loopback receiver against plain HTTP posts
// of the same bodies.
#include <spdlog/async.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "logging/console_layer.hpp"
#include "logging/filter.hpp"
#include "logging/log_plugin.hpp"
#include "logging/log_stream.hpp"
#include "logging/otlp_encoder.hpp"
#include "logging/span_exporter.hpp"
#include "logging/targets.hpp"
#include "logging/tracing.hpp"
#include "loopback_receiver.hpp"

using namespace ostrel::logging;
using Clock = std::chrono::steady_clock;

namespace {

template <class F>
double ns_per_op(std::size_t n, F&& op) {
  for (std::size_t i = 0; i < n / 10; ++i) op(i);  // warm-up
  auto t0 = Clock::now();
  for (std::size_t i = 0; i < n; ++i) op(i);
  auto t1 = Clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(n);
}

// Best of a few rounds, to keep scheduler noise out of both sides alike.
template <class F>
double best_ns(std::size_t n, F&& op) {
  double best = 1e300;
  for (int round = 0; round < 5; ++round) best = std::min(best, ns_per_op(n, op));
  return best;
}

void report(const char* what, double ours, const char* peer_name, double peer, const char* unit) {
  std::fprintf(stderr, "%-44s ours %10.1f %s   %-26s %10.1f %s   ratio ours/peer %.2f\n", what, ours, unit,
               peer_name, peer, unit, ours / peer);
}

std::shared_ptr<spdlog::logger> spdlog_console() {
  auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  auto logger = std::make_shared<spdlog::logger>("noteloom::search", sink);
  logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %5!l %n: %v", spdlog::pattern_time_type::utc);
  logger->set_level(spdlog::level::info);
  return logger;
}

ExportedSpan sample_span(std::uint64_t i) {
  ExportedSpan s;
  for (std::size_t b = 0; b < 8; ++b) s.span_id[b] = static_cast<std::uint8_t>(i >> (8 * b));
  s.trace_id[0] = 1;
  s.span_id[7] |= 1;
  s.name = "log_js";
  s.start_unix_ns = 1'700'000'000'000'000'000ull + i;
  s.end_unix_ns = s.start_unix_ns + 1000;
  s.attributes = {{"level", "Info"}, {"message", "saved transcript 7f1c"}, {"file", "store.ts"},
                  {"line", "88"},    {"user_id", "user-1"},                {"code.namespace", "noteloom::log_plugin"}};
  ExportedEvent e;
  e.time_unix_ns = s.start_unix_ns + 500;
  e.name = "saved transcript 7f1c";
  e.attributes = {{"level", "INFO"}, {"target", "noteloom::log_plugin"}, {"key_values", "None"}};
  s.events.push_back(std::move(e));
  return s;
}

struct CurlEasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
size_t discard(char*, size_t s, size_t n, void*) { return s * n; }

// Plain keep-alive POSTs of ready bodies: what the wire allows without
// queueing or encoding.
double plain_posts_per_second(const std::string& url, const std::vector<std::string>& bodies) {
  std::unique_ptr<CURL, CurlEasyDeleter> c(curl_easy_init());
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-protobuf");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, discard);
  auto t0 = Clock::now();
  for (const auto& b : bodies) {
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, b.data());
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(b.size()));
    curl_easy_perform(c.get());
  }
  auto secs = std::chrono::duration<double>(Clock::now() - t0).count();
  curl_slist_free_all(headers);
  return static_cast<double>(bodies.size()) / secs;
}

}  // namespace

int main(int argc, char** argv) {
  bool keep_stdout = argc > 1 && std::strcmp(argv[1], "--keep-stdout") == 0;
  if (!keep_stdout && !std::freopen("/dev/null", "w", stdout)) return 1;
  constexpr std::size_t kDropped = 20'000'000;
  constexpr std::size_t kWritten = 1'000'000;
  constexpr std::size_t kSpans = 1'000'000;

  std::fprintf(stderr, "logging_bench: console lines to %s\n", keep_stdout ? "standard output" : "/dev/null");

  // 1. Dropped by the filter, console-only stream.
  set_subscriber(std::make_shared<LogStream>(*LevelFilter::parse(DEFAULT_LOG_FILTER), std::nullopt,
                                             ConsoleLayer(stdout)));
  auto peer = spdlog_console();
  double ours_drop = best_ns(kDropped, [](std::size_t) { debug("noteloom::search", "Adding doc"); });
  double peer_drop = best_ns(kDropped, [&](std::size_t) { peer->debug("Adding doc"); });
  report("event dropped by the filter", ours_drop, "spdlog level check", peer_drop, "ns");
  // A target with its own directive, named as the code names it (the
  // constant of targets.hpp): its decision is kept with it.
  double ours_drop_named = best_ns(kDropped, [](std::size_t) { info(targets::kIndexDirectory, "opened"); });
  report("event dropped, target named by a directive", ours_drop_named, "spdlog level check", peer_drop, "ns");
  // The same target given as plain text: the filter walks its directives.
  double ours_drop_text = best_ns(kDropped, [](std::size_t) { info("noteloom::search::directory", "opened"); });
  report("  the same, target given as text", ours_drop_text, "spdlog level check", peer_drop, "ns");

  // 2. Written to the console: the same line with two fields.
  const std::string doc = "/home/u/recordings/new-1700000000000.mp3";
  double ours_write = best_ns(kWritten, [&](std::size_t i) {
    info("noteloom::search", "Adding doc", {{"id", doc}, {"n", std::to_string(i & 0xff)}});
  });
  double peer_write = best_ns(kWritten, [&](std::size_t i) { peer->info("Adding doc id={} n={}", doc, i & 0xff); });
  report("event written to the console", ours_write, "spdlog stdout_sink_mt", peer_write, "ns");

  // 3. A span queued for export (caller's cost), against spdlog's async
  // logger queueing one record for its background thread.
  spdlog::init_thread_pool(1 << 16, 1);
  auto async_peer = std::make_shared<spdlog::async_logger>("noteloom", std::make_shared<spdlog::sinks::null_sink_mt>(),
                                                           spdlog::thread_pool(),
                                                           spdlog::async_overflow_policy::overrun_oldest);
  testing::LoopbackReceiver receiver;
  receiver.keep_bodies(false);
  {
    ExporterOptions options;
    options.max_queue = 1 << 20;  // every span is queued: this is the cost of a kept span
    auto transport = OtlpHttpTransport::create(receiver.base_url(), "xaat-0123abcd-4567-89ef-0123-456789abcdef",
                                               "bench");
    auto exporter = std::make_shared<BatchSpanExporter>(ExportResource{"ostrel", {{"version", "0.2.3"}}},
                                                        std::move(transport).value(), options);
    set_subscriber(std::make_shared<LogStream>(*LevelFilter::parse(DEFAULT_LOG_FILTER), ExportLayer(exporter),
                                               ConsoleLayer(stdout)));
    double ours_span = best_ns(kSpans / 10, [&](std::size_t) {
      Span span(Level::Info, "noteloom::search", "add_transcripts", {{"documents", "3"}});
    });
    double peer_async = best_ns(kSpans / 10, [&](std::size_t) { async_peer->info("add_transcripts documents={}", 3); });
    report("span opened, closed and queued for export", ours_span, "spdlog async_logger call", peer_async, "ns");
    exporter->shutdown(std::chrono::seconds(30));
    set_subscriber(std::make_shared<LogStream>(*LevelFilter::parse(DEFAULT_LOG_FILTER), std::nullopt,
                                               ConsoleLayer(stdout)));
    auto stats = exporter->stats();
    std::fprintf(stderr, "  (exported %llu, dropped on a full queue %llu)\n",
                 static_cast<unsigned long long>(stats.exported), static_cast<unsigned long long>(stats.dropped_full));
  }

  // Background encoding cost per span, batches of 512.
  std::vector<ExportedSpan> batch;
  for (std::uint64_t i = 0; i < 512; ++i) batch.push_back(sample_span(i));
  ExportResource resource{"ostrel", {{"version", "0.2.3"}}};
  std::size_t body_size = 0;
  double encode_ns = best_ns(2000, [&](std::size_t) { body_size = encode_trace_request(resource, batch).size(); }) / 512;
  std::fprintf(stderr, "%-44s ours %10.1f ns   (%zu bytes per span on the wire)\n", "protobuf encoding per span",
               encode_ns, body_size / 512);

  // 4. Sustained export rate: spans of the `log` command's shape, built
  // beforehand, pushed as fast as the queue takes them, until the receiver
  // has them all.
  constexpr std::uint64_t kSustained = 200'000;
  std::vector<ExportedSpan> ready;
  ready.reserve(kSustained);
  for (std::uint64_t i = 0; i < kSustained; ++i) ready.push_back(sample_span(i));
  std::size_t before = receiver.request_count();
  double ours_rate = 0;
  std::uint64_t exported = 0;
  {
    ExporterOptions options;
    options.max_queue = kSustained;  // nothing dropped: this measures the drain
    options.batch_delay = std::chrono::milliseconds(50);
    auto transport = OtlpHttpTransport::create(receiver.base_url(), "xaat-0123abcd-4567-89ef-0123-456789abcdef",
                                               "bench");
    BatchSpanExporter exporter(resource, std::move(transport).value(), options);
    auto t0 = Clock::now();
    for (std::uint64_t i = 0; i < kSustained; ++i) {
      exporter.enqueue(std::move(ready[i]));
    }
    exporter.flush(std::chrono::seconds(60));
    exported = exporter.stats().exported;
    ours_rate = static_cast<double>(exported) / std::chrono::duration<double>(Clock::now() - t0).count();
    exporter.shutdown(std::chrono::seconds(5));
  }  // closes its connection: the receiver serves one at a time
  std::size_t requests = receiver.request_count() - before;
  // The peer sends the same number of batch bodies, already encoded.
  std::vector<std::string> bodies(requests, encode_trace_request(resource, batch));
  double peer_rate = plain_posts_per_second(receiver.base_url() + "/v1/traces", bodies) * 512;
  std::fprintf(stderr, "%-44s ours %10.0f /s   %-26s %10.0f /s   ratio ours/peer %.2f\n",
               "sustained spans/s to a loopback receiver", ours_rate, "plain curl posts, 512/req", peer_rate,
               ours_rate / peer_rate);
  std::fprintf(stderr, "  (exported %llu of %llu in %zu requests)\n",
               static_cast<unsigned long long>(exported), static_cast<unsigned long long>(kSustained), requests);
  set_subscriber(nullptr);
  return 0;
}
