/*
 * Moves whatever a request body can give without blocking into a sink, stopping past a byte cap,
 * and reads the declared Content-Length from a scheme request.
 */
#include "shell/host/request_body.hpp"

#include <libsoup/soup.h>

#include "platform/gobject.hpp"

namespace ostrel::shell {

BodyReady read_ready(GInputStream* body, GOutputStream* sink, std::size_t cap) {
  // A stream that cannot be polled is reported as waiting, so the caller falls back to the
  // asynchronous read.
  if (!G_IS_POLLABLE_INPUT_STREAM(body) || !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(body)))
    return BodyReady::kWaiting;
  char buffer[64 * 1024];
  std::size_t total = 0;
  for (;;) {
    GError* raw = nullptr;
    const gssize n =
        g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(body), buffer, sizeof buffer, nullptr, &raw);
    platform::GErrorPtr error(raw);
    if (n == 0) return BodyReady::kEnded;
    // A stream that would block, or fails, is left to the asynchronous read, which reports the failure.
    if (n < 0) return BodyReady::kWaiting;
    total += static_cast<std::size_t>(n);
    // The cap is checked before writing. The chunk that crosses it is never written, so the sink
    // holds at most `cap` bytes.
    if (total > cap) return BodyReady::kTooLarge;
    if (!g_output_stream_write_all(sink, buffer, static_cast<gsize>(n), nullptr, nullptr, nullptr))
      return BodyReady::kWaiting;
  }
}

std::optional<goffset> declared_length(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  // A chunked body, or one without a length, gives no declared length.
  if (!headers || soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return std::nullopt;
  return soup_message_headers_get_content_length(headers);
}

}  // namespace ostrel::shell
