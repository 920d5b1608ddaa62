/*
 * Keeps a sound server connection on a loop of its own and answers each query by running that loop
 * until a callback marks the reply done, within a deadline. connect builds the loop and the
 * context, then waits for READY through run_until. sources and default_output_monitor each start
 * an asynchronous request whose callback fills a Query on the caller's stack. When the wait fails,
 * they cancel the request, so no late callback reaches that Query after they return.
 * default_output_monitor chains two requests: first the default sink's name, then that sink's
 * monitor source.
 */
#include "recorder/pulse_client.hpp"

namespace ostrel::recorder {

namespace {

// Converts to microseconds, the unit pa_mainloop_prepare takes for its poll timeout.
pa_usec_t usec(std::chrono::steady_clock::duration d) {
  return static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

}  // namespace

PulseClient::~PulseClient() = default;

bool PulseClient::connected() const { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get())); }

std::string PulseClient::error_text() const { return pa_strerror(pa_context_errno(context_.get())); }

Result<std::unique_ptr<PulseClient>> PulseClient::connect(const char* client_name, std::chrono::milliseconds timeout) {
  std::unique_ptr<PulseClient> client(new PulseClient());
  client->loop_.reset(pa_mainloop_new());
  if (!client->loop_) return make_error("cannot start the sound server client");
  client->context_.reset(pa_context_new(client->api(), client_name));
  if (!client->context_) return make_error("cannot start the sound server client");
  client->query_timeout_ = timeout;
  if (pa_context_connect(client->context(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return make_error("cannot connect to the sound server: " + client->error_text());
  auto ready = client->run_until([&] { return pa_context_get_state(client->context()) == PA_CONTEXT_READY; }, timeout);
  if (!ready) return make_error("cannot connect to the sound server: " + ready.error());
  return client;
}

// done() is checked before every pass, so a condition that already holds returns at once without
// touching the loop. Each pass checks that the context is still good before it blocks.
Result<void> PulseClient::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (!connected()) return make_error(error_text());
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return make_error("the sound server did not answer in time");
    // Prepare, poll and dispatch are called separately so the poll wait is capped at the time
    // left. With the 10 s set-up timeout, that cap is at most 10,000,000 µs.
    if (pa_mainloop_prepare(loop(), static_cast<int>(usec(left))) < 0 || pa_mainloop_poll(loop()) < 0 ||
        pa_mainloop_dispatch(loop()) < 0)
      return make_error("the sound server client stopped");
  }
  return {};
}

Result<std::vector<SourceEntry>> PulseClient::sources() {
  struct Query {
    std::vector<SourceEntry> list;
    bool done = false;
    bool failed = false;
  } q;
  // The lambda captures nothing so it converts to the C callback type; its state comes through
  // userdata. A positive eol ends the list normally, and a negative one marks failure.
  auto on_source = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* q = static_cast<Query*>(userdata);
    if (eol != 0) {
      q->failed = eol < 0;
      q->done = true;
      return;
    }
    // A null name or description becomes an empty string. A source counts as a monitor whenever it
    // monitors some sink.
    q->list.push_back({info->name ? info->name : "", info->description ? info->description : "",
                       info->monitor_of_sink != PA_INVALID_INDEX});
  };
  OperationPtr op(pa_context_get_source_info_list(context(), on_source, &q));
  if (!op) return make_error("cannot list the capture devices: " + error_text());
  // The request is cancelled before returning because q lives on this stack and its callback must
  // not run afterwards.
  if (auto r = run_until([&] { return q.done; }, query_timeout_); !r) {
    pa_operation_cancel(op.get());
    return make_error("cannot list the capture devices: " + r.error());
  }
  // The list ended with an error from the server rather than timing out.
  if (q.failed) return make_error("cannot list the capture devices: " + error_text());
  return std::move(q.list);
}

Result<std::string> PulseClient::default_output_monitor() {
  struct Query {
    std::string sink;
    std::string monitor;
    bool done = false;
  } q;
  auto on_server = [](pa_context*, const pa_server_info* info, void* userdata) {
    auto* q = static_cast<Query*>(userdata);
    // A null info or a missing default sink leaves sink empty, which the check after the wait
    // turns into an error.
    if (info && info->default_sink_name) q->sink = info->default_sink_name;
    q->done = true;
  };
  OperationPtr op(pa_context_get_server_info(context(), on_server, &q));
  if (!op) return make_error("cannot ask for the default output: " + error_text());
  if (auto r = run_until([&] { return q.done; }, query_timeout_); !r) {
    pa_operation_cancel(op.get());
    return make_error("cannot ask for the default output: " + r.error());
  }
  if (q.sink.empty()) return make_error("there is no default output to record system audio from");

  // Reset, or the second wait would end at once on the first request's answer.
  q.done = false;
  auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* q = static_cast<Query*>(userdata);
    // A by-name lookup calls back once with the sink and once more with eol set; the monitor name
    // is taken only from the first call.
    if (eol == 0 && info && info->monitor_source_name) q->monitor = info->monitor_source_name;
    if (eol != 0) q->done = true;
  };
  op.reset(pa_context_get_sink_info_by_name(context(), q.sink.c_str(), on_sink, &q));
  if (!op) return make_error("cannot ask for the default output: " + error_text());
  if (auto r = run_until([&] { return q.done; }, query_timeout_); !r) {
    pa_operation_cancel(op.get());
    return make_error("cannot ask for the default output: " + r.error());
  }
  if (q.monitor.empty()) return make_error("the default output " + q.sink + " has no monitor to record system audio from");
  return q.monitor;
}

}  // namespace ostrel::recorder
