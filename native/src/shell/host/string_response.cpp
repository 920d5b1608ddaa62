/*
 * Builds a WebKit scheme response over a string moved to the heap and handed to a GBytes without
 * copying, and finishes requests with plain text through it. The GBytes frees the string when its
 * last reference drops, once the memory stream is done with it.
 */
#include "shell/host/string_response.hpp"

#include <gio/gio.h>

namespace ostrel::shell {

platform::GObjectPtr<WebKitURISchemeResponse> string_response(std::string body) {
  // The heap copy lets the buffer outlive this call; the free function given to the GBytes deletes
  // it.
  auto* owned = new std::string(std::move(body));
  const auto size = static_cast<gint64>(owned->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  platform::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The memory stream keeps its own reference to the bytes, so this one can be dropped.
  g_bytes_unref(bytes);
  return platform::GObjectPtr<WebKitURISchemeResponse>(webkit_uri_scheme_response_new(stream.get(), size));
}

void finish_with_text(WebKitURISchemeRequest* request, int status, const char* reason, std::string body) {
  auto response = string_response(std::move(body));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response.get(), "text/plain; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace ostrel::shell
