#pragma once
// Queues closed spans and sends them in batches from a background thread.
// A caller never waits: when the queue is full the span is dropped and
// counted. Only 429/502/503/504 answers are retried, with growing pauses.
//
// The queue is a set of span slots that are never freed: a span is swapped
// into a slot (a few pointer swaps under the lock, no allocation once the
// slots exist), and the caller gets the slot's old storage back to fill the
// next one in. The sending thread takes all queued slots at once, by swapping
// the whole set with the one it sent last.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <span>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "logging/exported_span.hpp"
#include "logging/otlp_http.hpp"

namespace ostrel::logging {

struct ExporterOptions {
  std::size_t max_queue = 4096;
  std::size_t max_batch = 512;
  std::chrono::milliseconds batch_delay{2000};
  int max_retries = 3;
  std::chrono::milliseconds first_backoff{500};
  std::chrono::milliseconds max_backoff{8000};
};

struct ExporterStats {
  std::uint64_t exported = 0;        // spans the service accepted
  std::uint64_t dropped_full = 0;    // refused because the queue was full or closed
  std::uint64_t dropped_failed = 0;  // sent but refused, unreachable, or out of retries
  std::uint64_t requests = 0;        // HTTP requests made, retries included
};

class BatchSpanExporter {
 public:
  BatchSpanExporter(ExportResource resource, std::unique_ptr<SpanTransport> transport, ExporterOptions options);
  ~BatchSpanExporter();
  BatchSpanExporter(const BatchSpanExporter&) = delete;
  BatchSpanExporter& operator=(const BatchSpanExporter&) = delete;

  // False when the span was dropped.
  bool enqueue(ExportedSpan span);
  // The same, leaving in `span` a used slot's storage for the caller to fill
  // in again: the path of every kept span.
  bool enqueue_reusing(ExportedSpan& span);
  // Sends everything queued so far; false if the deadline passed first.
  bool flush(std::chrono::milliseconds deadline);
  // Sends what is queued until the deadline, drops the rest, stops the thread.
  void shutdown(std::chrono::milliseconds deadline);
  ExporterStats stats() const;

 private:
  void run();
  void send(std::span<const ExportedSpan> batch);
  bool past_hard_deadline() const;
  bool out_of_time() const;  // stopping and past the deadline; takes the lock

  const ExportResource resource_;
  std::unique_ptr<SpanTransport> transport_;  // released once the worker has stopped
  const ExporterOptions options_;

  mutable std::mutex m_;
  std::condition_variable wake_;
  std::condition_variable flushed_;
  std::vector<ExportedSpan> queued_;  // the first queued_count_ are waiting
  std::size_t queued_count_ = 0;
  std::vector<ExportedSpan> sending_;  // only the sending thread touches these
  ExporterStats stats_;
  std::uint64_t flush_requested_ = 0;
  std::uint64_t flush_done_ = 0;
  bool stopping_ = false;
  bool closed_ = false;
  std::chrono::steady_clock::time_point hard_deadline_ = std::chrono::steady_clock::time_point::max();
  bool warned_drop_ = false;
  std::thread worker_;
};

}  // namespace ostrel::logging
