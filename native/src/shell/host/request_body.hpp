#pragma once
// A scheme request's body as WebKit hands it over: mostly in memory already,
// so what is there is taken at once and only the rest read asynchronously,
// never past a cap.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <optional>

namespace ostrel::shell {

enum class BodyReady { kEnded, kWaiting, kTooLarge };

// Moves what `body` holds into `sink` without waiting: kEnded once the body
// has ended, kWaiting when the rest must be waited for (or read on a thread),
// kTooLarge once more than `cap` bytes came.
BodyReady read_ready(GInputStream* body, GOutputStream* sink, std::size_t cap);

// The length the request declares, when it declares one.
std::optional<goffset> declared_length(WebKitURISchemeRequest* request);

// A memory sink that refuses to grow past `Cap` bytes: a write past it fails
// with G_IO_ERROR_NO_SPACE, so an asynchronous read stops there.
template <std::size_t Cap>
GOutputStream* capped_memory_sink() {
  return g_memory_output_stream_new(
      nullptr, 0, [](gpointer data, gsize size) -> gpointer { return size > Cap ? nullptr : g_realloc(data, size); },
      g_free);
}

}  // namespace ostrel::shell
