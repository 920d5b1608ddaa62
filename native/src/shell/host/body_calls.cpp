// Calls that arrive as the body of a POST to the page's own scheme: the body
// is read off the main thread, routed like a message from the view that sent
// it, and answered in the response.
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge/body_call.hpp"
#include "shell/bridge/calls_in_flight.hpp"
#include "shell/bridge/json_text.hpp"
#include "shell/host/app_impl.hpp"
#include "shell/host/main_thread_answer.hpp"
#include "shell/host/request_body.hpp"
#include "shell/host/string_response.hpp"
#include "shell/page_services/raw_answer.hpp"

namespace ostrel::shell {
namespace {

using nlohmann::json;

void finish_answer(WebKitURISchemeRequest* request, const char* kind, std::string text) {
  auto response = string_response(std::move(text));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "text/plain; charset=utf-8");
  soup_message_headers_append(headers, kBodyCallAnswerHeader, kind);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Owns the request until it is answered, once, on the main thread.
class PendingCall {
 public:
  explicit PendingCall(WebKitURISchemeRequest* request)
      : request_(platform::GObjectPtr<WebKitURISchemeRequest>::ref(request)) {}

  // The bytes of the call, given back once it is answered.
  void hold(CallsInFlight::Share share) { share_ = std::move(share); }
  // Holds what the body turned out to take; false when there is no room for it.
  bool fit(std::size_t bytes) { return share_.resize(bytes); }

  // A call whose work was dropped is answered as failed.
  void answer_if_unanswered() {
    if (!answered_) answer(make_error("the call ended without an answer"));
  }

  void answer(const Result<json>& result) {
    if (answered_.exchange(true)) return;
    send(result);
    share_.release();
  }

 private:
  void send(const Result<json>& result) {
    if (!result) return finish_answer(request_.get(), "error", result.error());
    if (const auto* raw = raw_text_of(result.value()))
      return finish_answer(request_.get(), "value", std::string(raw->begin(), raw->end()));
    finish_answer(request_.get(), "value", to_json_text(result.value()));
  }

  platform::GObjectPtr<WebKitURISchemeRequest> request_;
  CallsInFlight::Share share_;
  std::atomic<bool> answered_{false};
};

// What the read needs once the body is in.
struct BodyRead {
  AppImpl* app;
  std::weak_ptr<bool> alive;
  platform::GObjectPtr<WebKitWebView> view;
  std::shared_ptr<PendingCall> pending;
  std::size_t bound;
  Responder respond;
};

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  GError* raw = nullptr;
  const gssize spliced = g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &raw);
  platform::GErrorPtr error(raw);
  if (spliced < 0) {
    // The sink refuses to grow past the cap: the rest is never read.
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NO_SPACE))
      return read->respond(make_error(call_too_large()));
    return read->respond(make_error(std::string("cannot read the call: ") + error->message));
  }
  if (read->alive.expired()) return;
  auto body =
      std::shared_ptr<GBytes>(g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(source)), g_bytes_unref);
  gsize size = 0;
  const auto* text = static_cast<const char*>(g_bytes_get_data(body.get(), &size));
  if (!read->pending->fit(size)) return read->respond(make_error(calls_in_flight_too_large(read->bound)));
  read->app->route_body_call(read->view.get(), std::string_view(text ? text : "", size), read->respond, body);
}

}  // namespace

void AppImpl::handle_body_call(WebKitURISchemeRequest* request) {
  auto pending = share_pending(new PendingCall(request));
  Responder respond = responder_for(pending, alive_);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::optional<std::string_view> origin;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* o = soup_message_headers_get_one(h, "Origin")) origin = o;
  }
  if (auto refusal = refuse_body_call(method ? method : "", origin, app_origin_)) return respond(make_error(*refusal));
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // A page that is not ours is refused before its body is read.
  if (!view || !router_->is_app_page(caller_of(view).page_uri)) return route_body_call(view, "", respond, nullptr);
  const auto length = declared_length(request);
  if (length && *length > static_cast<goffset>(kMaxCallBytes)) return respond(make_error(call_too_large()));
  // Room among the calls waiting for answers, before the body is read: for
  // what it declares, or for a whole call when it declares nothing.
  auto share = calls_in_flight_.take(length && *length >= 0 ? static_cast<std::size_t>(*length) : kMaxCallBytes);
  if (!share) return respond(make_error(calls_in_flight_too_large(calls_in_flight_.bound())));
  pending->hold(std::move(*share));
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return route_body_call(view, "", respond, nullptr);
  GOutputStream* sink = capped_memory_sink<kMaxCallBytes>();
  // WebKit hands the body over in memory: read at once what is there, and
  // only what would block is read off the main thread.
  const BodyReady ready = read_ready(body, sink, kMaxCallBytes);
  if (ready == BodyReady::kTooLarge) {
    g_object_unref(sink);
    g_object_unref(body);
    return respond(make_error(call_too_large()));
  }
  if (ready == BodyReady::kEnded) {
    g_output_stream_close(sink, nullptr, nullptr);
    auto text =
        std::shared_ptr<GBytes>(g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(sink)), g_bytes_unref);
    g_object_unref(sink);
    g_object_unref(body);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(text.get(), &size));
    if (!pending->fit(size)) return respond(make_error(calls_in_flight_too_large(calls_in_flight_.bound())));
    return route_body_call(view, std::string_view(data ? data : "", size), respond, text);
  }
  auto* read = new BodyRead{this,
                            alive_,
                            platform::GObjectPtr<WebKitWebView>::ref(view),
                            pending,
                            calls_in_flight_.bound(),
                            std::move(respond)};
  g_output_stream_splice_async(
      sink, body,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr, on_body_read, read);
  g_object_unref(sink);
  g_object_unref(body);
}

Caller AppImpl::caller_of(WebKitWebView* view) const {
  for (const auto& state : views_) {
    if (view && state->window && state->window->view == view) return Caller{state->committed_uri, state->window->label};
  }
  return {};
}

void AppImpl::route_body_call(WebKitWebView* view, std::string_view text, const Responder& respond,
                              std::shared_ptr<const void> owner) {
  try {
    // Who sent it is asked again once the body is in: the view may have moved on.
    router_->route(caller_of(view), text, respond, std::move(owner));
  } catch (const std::exception& e) {
    respond(make_error(std::string("internal error: ") + e.what()));
  } catch (...) {
    respond(make_error("internal error"));
  }
}

}  // namespace ostrel::shell
