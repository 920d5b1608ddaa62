// The page's own secure scheme (the embedded assets) and the asset scheme
// (local files inside the asset scope).
#include <gio/gio.h>
#include <libsoup/soup.h>

#include "context/asset_table.hpp"
#include "shell/app_impl.hpp"

namespace ostrel::shell {
namespace {

// The body is copied to a heap string owned by the GBytes and deleted when its last reference
// drops. The stream and the response hold their own references, so the unrefs below drop only this
// function's references.
void finish_text(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& body) {
  auto* copy = new std::string(body);
  GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(copy->size()));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void AppImpl::handle_app_scheme(WebKitURISchemeRequest* request) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  // An empty path or "/" serves the window's configured page, for example "/" plus the page name.
  if (path.empty() || path == "/") path = "/" + ctx_.window.page;
  const context::AssetEntry* entry = context::find_asset(path);
  if (!entry) return finish_text(request, 404, "Not Found", "not found: " + path);
  auto body = context::decompress_asset(*entry);
  // A known asset that fails to decompress answers 500, not 404.
  if (!body) return finish_text(request, 500, "Internal Server Error", "damaged asset: " + path);

  // Ownership matches `finish_text`: the decompressed text lives until the GBytes is freed.
  auto* owned = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(owned->size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, entry->mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The header set replaces the response's own, so it carries the type too.
  soup_message_headers_append(headers, "Content-Type", entry->mime);
  // Every served asset carries the context's Content-Security-Policy.
  soup_message_headers_append(headers, "Content-Security-Policy", ctx_.security.csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void AppImpl::handle_asset_scheme(WebKitURISchemeRequest* request) {
  // Every asset-scheme request answers 403, whatever its path.
  finish_text(request, 403, "Forbidden", "asset protocol is not available in this build");
}

}  // namespace ostrel::shell
