/*
 * Gives the server library's C handles unique_ptr deleters, so each handle is released when its
 * owner leaves scope. SignalHandlers pairs pa_signal_init with pa_signal_done. The I/O and timer
 * event deleters carry the API table their event came from, because freeing goes through that
 * table.
 */
#pragma once
// Owners for the sound server client's C handles.
#include <pulse/pulseaudio.h>

#include <memory>

namespace ostrel::recorder {

struct MainloopFree {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
using MainloopPtr = std::unique_ptr<pa_mainloop, MainloopFree>;

// Callbacks are cleared first: their user data may already be gone.
struct ContextClose {
  void operator()(pa_context* c) const {
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
using ContextPtr = std::unique_ptr<pa_context, ContextClose>;

struct StreamClose {
  void operator()(pa_stream* s) const {
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    // Callbacks are cleared first so none reaches a gone owner. Disconnect happens only while the
    // stream is still creating or ready; a failed or terminated stream has already left the
    // server.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(s))) pa_stream_disconnect(s);
    pa_stream_unref(s);
  }
};
using StreamPtr = std::unique_ptr<pa_stream, StreamClose>;

struct OperationUnref {
  void operator()(pa_operation* o) const { pa_operation_unref(o); }
};
using OperationPtr = std::unique_ptr<pa_operation, OperationUnref>;

// Signal and I/O and timer events belong to the loop's API table.
class SignalHandlers {
 public:
  // ok_ records whether init succeeded, so pa_signal_done runs only after a successful init.
  explicit SignalHandlers(pa_mainloop_api* api) : ok_(pa_signal_init(api) == 0) {}
  ~SignalHandlers() {
    if (ok_) pa_signal_done();
  }
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

struct IoEventFree {
  pa_mainloop_api* api;
  void operator()(pa_io_event* e) const { api->io_free(e); }
};
using IoEventPtr = std::unique_ptr<pa_io_event, IoEventFree>;

struct TimeEventFree {
  pa_mainloop_api* api;
  void operator()(pa_time_event* e) const { api->time_free(e); }
};
using TimeEventPtr = std::unique_ptr<pa_time_event, TimeEventFree>;

}  // namespace ostrel::recorder
