/*
 * Queues finished spans from any thread and sends them in batches from one worker thread.
 * enqueue_reusing fills reusable slots in queued_ under m_. run waits for a full batch, the batch
 * delay, a flush ticket or shutdown. It then swaps the queue with sending_ and sends it in
 * max_batch pieces outside the lock. send retries some failures with a doubling backoff. shutdown
 * sets one hard deadline that the worker, the backoff wait and the transport all check, then joins
 * the worker.
 */
#include "logging/span_exporter.hpp"

#include <algorithm>

#include "logging/otlp_encoder.hpp"
#include "logging/targets.hpp"

namespace ostrel::logging {

BatchSpanExporter::BatchSpanExporter(ExportResource resource, std::unique_ptr<SpanTransport> transport,
                                     ExporterOptions options)
    : resource_(std::move(resource)), transport_(std::move(transport)), options_(options) {
  // The worker starts last, so every member it reads is already built.
  worker_ = std::thread([this] { run(); });
}

// If shutdown was not called before, the zero deadline means spans still queued are counted as
// dropped rather than sent.
BatchSpanExporter::~BatchSpanExporter() { shutdown(std::chrono::milliseconds(0)); }

bool BatchSpanExporter::enqueue(ExportedSpan span) { return enqueue_reusing(span); }

bool BatchSpanExporter::enqueue_reusing(ExportedSpan& span) {
  bool warn_now = false;
  {
    std::lock_guard lock(m_);
    if (closed_ || queued_count_ >= options_.max_queue) {
      ++stats_.dropped_full;
      // Only the first drop since run last took the queue warns, because run clears warned_drop_.
      warn_now = !closed_ && !warned_drop_;
      warned_drop_ = true;
    } else {
      // queued_ only grows. The swap puts the span into the slot and hands the slot's old contents
      // back to the caller for reuse.
      if (queued_count_ == queued_.size()) queued_.emplace_back();  // a new slot, kept from now on
      std::swap(queued_[queued_count_++], span);
      // The worker is woken only when the queue reaches exactly one full batch, not on every span.
      if (queued_count_ == options_.max_batch) wake_.notify_one();
      return true;
    }
  }
  // Outside any span, so this reaches the console only and cannot feed the queue.
  if (warn_now && !current_span()) {
    warn(targets::kSpanExporter, "span queue full, dropping spans until it drains");
  }
  return false;
}

bool BatchSpanExporter::flush(std::chrono::milliseconds deadline) {
  std::unique_lock lock(m_);
  // During shutdown no ticket is issued, and the answer is only whether the queue is already
  // empty.
  if (stopping_) return queued_count_ == 0;
  // Tickets are numbered in order. A flush is done once run has raised flush_done_ to this number.
  auto ticket = ++flush_requested_;
  wake_.notify_one();
  return flushed_.wait_for(lock, deadline, [&] { return flush_done_ >= ticket || stopping_; }) && queued_count_ == 0;
}

void BatchSpanExporter::shutdown(std::chrono::milliseconds deadline) {
  {
    std::lock_guard lock(m_);
    if (closed_) {
      // A second call only joins.
    } else {
      closed_ = true;
      stopping_ = true;
      hard_deadline_ = std::chrono::steady_clock::now() + deadline;
      // The transport gets the same deadline, so a request in flight is cut off then rather than
      // at its own timeout.
      if (transport_) transport_->abandon_at(hard_deadline_);
    }
  }
  wake_.notify_all();
  flushed_.notify_all();
  // Joining from the worker's own thread would deadlock, so that call only marks the state and
  // returns.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) {
    worker_.join();
    transport_.reset();  // closes the service connection now rather than at process exit
  }
}

ExporterStats BatchSpanExporter::stats() const {
  std::lock_guard lock(m_);
  return stats_;
}

bool BatchSpanExporter::out_of_time() const {
  std::lock_guard lock(m_);
  return stopping_ && past_hard_deadline();
}

bool BatchSpanExporter::past_hard_deadline() const {
  return std::chrono::steady_clock::now() >= hard_deadline_;
}

void BatchSpanExporter::run() {
  std::unique_lock lock(m_);
  auto next_send = std::chrono::steady_clock::now() + options_.batch_delay;
  while (true) {
    // Sleeps until the batch delay ends, unless stopping, a pending flush or a full batch wakes it
    // sooner.
    wake_.wait_until(lock, next_send, [&] {
      return stopping_ || flush_requested_ > flush_done_ || queued_count_ >= options_.max_batch;
    });
    bool draining = stopping_ || flush_requested_ > flush_done_;
    // The ticket is read before sending, so a flush asked for during this round is answered by a
    // later round.
    auto ticket = flush_requested_;
    // Take every queued span, send them in batches; drain again for a flush
    // or at exit while more come in.
    do {
      // Past the exit deadline, or with nothing queued, the round ends. Anything left is counted
      // as dropped further down.
      if ((stopping_ && past_hard_deadline()) || queued_count_ == 0) break;
      // The swap gives the filled slots to the sender and gives enqueue the already-sent slots, so
      // producers keep queuing while the lock is released.
      std::swap(queued_, sending_);
      const std::size_t taken = queued_count_;
      queued_count_ = 0;
      warned_drop_ = false;
      lock.unlock();
      std::size_t sent = 0;
      // For example, 1200 taken spans with max_batch 512 are sent as 512, 512 and 176.
      for (; sent < taken; sent += options_.max_batch) {
        if (out_of_time()) break;
        send(std::span<const ExportedSpan>(sending_.data() + sent, std::min(options_.max_batch, taken - sent)));
      }
      lock.lock();
      // If the deadline stopped the loop after the first piece in that example, 688 spans are
      // counted as dropped.
      if (sent < taken) stats_.dropped_full += taken - sent;  // the exit deadline passed
    } while (draining || queued_count_ >= options_.max_batch);
    next_send = std::chrono::steady_clock::now() + options_.batch_delay;
    if (draining) {
      // max keeps flush_done_ from moving backwards.
      flush_done_ = std::max(flush_done_, ticket);
      flushed_.notify_all();
    }
    if (stopping_) {
      stats_.dropped_full += queued_count_;  // never sent: the exit deadline passed
      queued_count_ = 0;
      flushed_.notify_all();
      return;
    }
  }
}

void BatchSpanExporter::send(std::span<const ExportedSpan> batch) {
  const std::string body = encode_trace_request(resource_, batch);
  auto backoff = options_.first_backoff;
  PostOutcome outcome;
  for (int attempt = 0;; ++attempt) {
    outcome = transport_->post(body);
    {
      std::lock_guard lock(m_);
      ++stats_.requests;
      if (outcome.ok()) {
        stats_.exported += batch.size();
        return;
      }
    }
    // A status outside 429 and 502–504, such as 400 or 401, or a transport error with status 0, is
    // not retried.
    if (!outcome.retryable() || attempt >= options_.max_retries) break;
    std::unique_lock lock(m_);
    auto resume = std::chrono::steady_clock::now() + backoff;
    // Shutdown may move the hard deadline closer while we wait; re-read it.
    while (std::chrono::steady_clock::now() < std::min(resume, hard_deadline_)) {
      wake_.wait_until(lock, std::min(resume, hard_deadline_));
    }
    // Once the hard deadline has passed, no further attempt is made.
    if (past_hard_deadline()) break;
    // The wait doubles after each retry up to max_backoff. For example, with first_backoff 500 ms
    // and a higher cap, the waits are 500, 1000 and 2000 ms.
    backoff = std::min(backoff * 2, options_.max_backoff);
  }
  {
    std::lock_guard lock(m_);
    stats_.dropped_failed += batch.size();
  }
  Fields why;
  if (outcome.status != 0) why.emplace_back("status", std::to_string(outcome.status));
  else why.emplace_back("reason", outcome.transport_error);
  why.emplace_back("spans", std::to_string(batch.size()));
  // This is logged after the stats update and outside m_. The fields carry the HTTP status or
  // curl's reason, plus the number of spans.
  warn(targets::kSpanExporter, "span export failed", why);
}

}  // namespace ostrel::logging
