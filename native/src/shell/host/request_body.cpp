#include "shell/host/request_body.hpp"

#include "platform/gobject.hpp"

namespace ostrel::shell {

bool read_ready(GInputStream* body, GOutputStream* sink) {
  if (!G_IS_POLLABLE_INPUT_STREAM(body) || !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(body)))
    return false;
  char buffer[64 * 1024];
  for (;;) {
    GError* raw = nullptr;
    const gssize n =
        g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(body), buffer, sizeof buffer, nullptr, &raw);
    platform::GErrorPtr error(raw);
    if (n == 0) return true;
    // A stream that would block, or fails, is left to the asynchronous read, which reports the failure.
    if (n < 0) return false;
    if (!g_output_stream_write_all(sink, buffer, static_cast<gsize>(n), nullptr, nullptr, nullptr)) return false;
  }
}

}  // namespace ostrel::shell
