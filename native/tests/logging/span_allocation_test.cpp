// A kept span, once its thread's records and the exporter's slots have held
// spans of every shape in use, allocates nothing: it reuses its record,
// fills reused export storage and swaps it into a reused queue slot. Its own
// executable, because it replaces the global allocation functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "logging/console_layer.hpp"
#include "logging/export_layer.hpp"
#include "logging/filter.hpp"
#include "logging/log_stream.hpp"
#include "logging/span_exporter.hpp"
#include "logging/targets.hpp"
#include "logging/tracing.hpp"

// These are the replaced allocation functions themselves: malloc and free
// pair up here, whatever GCC infers.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  if (t_counting) ++t_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace ostrel::logging {
namespace {

class NullTransport final : public SpanTransport {
 public:
  PostOutcome post(const std::string&) override {
    PostOutcome ok;
    ok.status = 200;
    return ok;
  }
  void abandon_at(std::chrono::steady_clock::time_point) override {}
};

TEST(KeptSpan, AllocatesNothingOnceItsThreadIsWarm) {
  ExporterOptions options;
  options.batch_delay = std::chrono::hours(1);  // drained only when flushed
  options.max_batch = 1 << 20;
  auto exporter = std::make_shared<BatchSpanExporter>(ExportResource{"ostrel", {}}, std::make_unique<NullTransport>(),
                                                      options);
  std::FILE* devnull = std::fopen("/dev/null", "w");
  ASSERT_NE(devnull, nullptr);
  const auto previous = subscriber();
  set_subscriber(std::make_shared<LogStream>(*LevelFilter::parse("info"), ExportLayer(exporter), ConsoleLayer(devnull)));

  auto spans = [](int n) {
    for (int i = 0; i < n; ++i) {
      Span outer(Level::Info, targets::kRoot, "add_transcripts", {{"documents", "3"}, {"call", "page"}});
      Span inner(Level::Info, "noteloom::search::engine", "commit", {{"documents", "3"}});
    }
  };
  // Storage moves between the slots and the thread's outgoing span, so every
  // slot meets both shapes within a few drains.
  constexpr int kWarmRounds = 12;
  for (int round = 0; round < kWarmRounds; ++round) {
    spans(50);
    ASSERT_TRUE(exporter->flush(std::chrono::seconds(10)));
  }
  t_counting = true;
  spans(50);
  t_counting = false;
  EXPECT_EQ(t_allocations, 0u);
  ASSERT_TRUE(exporter->flush(std::chrono::seconds(10)));
  EXPECT_EQ(exporter->stats().exported, (kWarmRounds + 1) * 100u);

  set_subscriber(previous);
  exporter->shutdown(std::chrono::seconds(1));
  std::fclose(devnull);
}

}  // namespace
}  // namespace ostrel::logging
