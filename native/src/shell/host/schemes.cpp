// The page's own secure scheme (the embedded assets) and the asset scheme
// (local files inside the asset scope).
#include <gio/gio.h>
#include <libsoup/soup.h>

#include "context/asset_table.hpp"
#include "shell/bridge/body_call.hpp"
#include "shell/bridge/chat_route.hpp"
#include "shell/host/app_impl.hpp"
#include "shell/host/asset_response.hpp"
#include "shell/host/slice_stream.hpp"
#include "shell/host/string_response.hpp"

namespace ostrel::shell {
// The body-call and chat paths go to their own handlers before any asset lookup. A missing asset
// answers 404, one that fails to decompress answers 500, and the rest answer 200 with the page's
// CSP.
void AppImpl::handle_app_scheme(WebKitURISchemeRequest* request) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == kBodyCallPath) return handle_body_call(request);
  if (path == kChatRoutePath) return handle_chat_request(request);
  // An empty path or "/" becomes the configured page; with page "index.html" the lookup is
  // "/index.html".
  if (path.empty() || path == "/") path = "/" + ctx_.window.page;
  const context::AssetEntry* entry = context::find_asset(path);
  if (!entry) return finish_with_text(request, 404, "Not Found", "not found: " + path);
  auto body = context::decompress_asset(*entry);
  if (!body) return finish_with_text(request, 500, "Internal Server Error", "damaged asset: " + path);

  // The decompressed asset is moved into the response, which the smart pointer releases after
  // finishing.
  auto response = string_response(std::move(*body));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), entry->mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The header set replaces the response's own, so it carries the type too.
  soup_message_headers_append(headers, "Content-Type", entry->mime);
  // Each page load carries page_csp_, the policy the application's page runs under.
  soup_message_headers_append(headers, "Content-Security-Policy", page_csp_.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

namespace {

// Streams the slice from the file; nothing is read on the main thread.
GInputStream* open_slice(const AssetResponse& a, std::string& error) {
  // The file is opened and positioned only. The bytes are read later through the slice stream.
  GFile* file = g_file_new_for_path(a.file.c_str());
  GError* raw = nullptr;
  GFileInputStream* in = g_file_read(file, nullptr, &raw);
  g_object_unref(file);
  if (!in) {
    platform::GErrorPtr err(raw);
    error = err ? err->message : "cannot open";
    return nullptr;
  }
  // An offset of 0 skips the seek. A failed seek drops the opened stream before returning.
  if (a.offset > 0 && !g_seekable_seek(G_SEEKABLE(in), static_cast<goffset>(a.offset), G_SEEK_SET, nullptr, &raw)) {
    platform::GErrorPtr err(raw);
    error = err ? err->message : "cannot seek";
    g_object_unref(in);
    return nullptr;
  }
  // The slice takes its own reference on the file stream, so the unref leaves the slice as its
  // only holder.
  GInputStream* slice = slice_stream_new(G_INPUT_STREAM(in), a.length);
  g_object_unref(in);
  return slice;
}

}  // namespace

void AppImpl::handle_asset_scheme(WebKitURISchemeRequest* request) {
  // "asset://localhost/<absolute path>": the URI path is the file's path.
  platform::GCharPtr path(g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr));
  if (!path) return finish_with_text(request, 400, "Bad Request", "malformed asset path");
  std::optional<std::string> range;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* r = soup_message_headers_get_one(h, "Range")) range = r;
  }
  // The status, file, offset, length and extra headers all come from answer_asset_request, given
  // the Range header when the request has one.
  AssetResponse a = answer_asset_request(path.get(), paths_.cache, *parts_.allowances, range);
  // Only 200 and 206 stream a file. Any other status is answered with its reason phrase as a text
  // body.
  if (a.status != 200 && a.status != 206) {
    return finish_with_text(request, a.status, reason_for(a.status), std::string(reason_for(a.status)));
  }
  std::string error;
  GInputStream* stream = open_slice(a, error);
  if (!stream) return finish_with_text(request, 500, "Internal Server Error", error);
  // The declared length is the slice's length, so a 206 body ends exactly at the requested range.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(a.length));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(a.status), reason_for(a.status));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", a.content_type.c_str());
  for (const auto& [k, v] : a.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
  // The page's own origin reads asset URLs with fetch.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", app_origin_.c_str());
  // Without this list, a cross-origin fetch could not read the range headers the page uses to
  // seek.
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Both local references are dropped here, after the request has been finished with the response.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace ostrel::shell
