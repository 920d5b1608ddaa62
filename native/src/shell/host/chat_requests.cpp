// Chat completions the page sends to the chat route on its own origin: the
// relay sends them on with the stored key (or answers itself when it cannot),
// and its answer comes back as the response, streamed through a stream the relay's worker feeds. A page that
// gives up on the response (its fetch aborted) ends the upstream request.
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge/chat_route.hpp"
#include "shell/bridge/router.hpp"
#include "shell/host/app_impl.hpp"
#include "shell/host/main_thread.hpp"
#include "shell/host/main_thread_answer.hpp"
#include "shell/host/relay_stream.hpp"
#include "shell/host/request_body.hpp"
#include "shell/host/string_response.hpp"
#include "shell/page_services/chat_relay.hpp"

namespace ostrel::shell {
namespace {

// What the relay hears, turned into the page's response: the head once, on
// the main thread; the pieces straight into the stream. Released on the
// main thread (see share_pending), where the request is answered at the
// latest.
class ChatAnswer final : public RelayListener, public std::enable_shared_from_this<ChatAnswer> {
 public:
  ChatAnswer(WebKitURISchemeRequest* request, const std::shared_ptr<RelayTransfer>& transfer, std::weak_ptr<bool> alive)
      : request_(platform::GObjectPtr<WebKitURISchemeRequest>::ref(request)),
        alive_(std::move(alive)),
        relay_(relay_stream_new([transfer] { transfer->cancel(); })),
        stream_(relay_.stream) {}

  void head(RelayHead head) override {
    head_sent_ = true;
    run_on_main([self = shared_from_this(), head = std::move(head)] {
      if (!self->alive_.expired()) self->respond(head);
    });
  }

  void body(std::string_view bytes) override { relay_.feed.push(bytes); }

  void end(Result<void> outcome) override {
    if (head_sent_) return relay_.feed.finish(outcome ? std::nullopt : std::optional<std::string>(outcome.error()));
    std::string why = outcome ? "the chat service sent no answer" : outcome.error();
    run_on_main([self = shared_from_this(), why = std::move(why)] {
      if (!self->alive_.expired()) self->fail(502, why);
    });
  }

  void answer_if_unanswered() { fail(502, "the chat request ended without an answer"); }

 private:
  void respond(const RelayHead& head) {
    if (answered_) return;
    if (head.status < 100 || head.status > 599) return fail(502, "the chat service's answer has no valid status");
    answered_ = true;
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream_.get(), -1);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(head.status),
                                          head.reason.empty() ? nullptr : head.reason.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : head.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
        webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request_.get(), response);
    g_object_unref(response);
  }

  void fail(int status, const std::string& why) {
    if (answered_) return;
    answered_ = true;
    finish_with_text(request_.get(), status, nullptr, why);
  }

  platform::GObjectPtr<WebKitURISchemeRequest> request_;
  std::weak_ptr<bool> alive_;
  RelayStream relay_;
  platform::GObjectPtr<GInputStream> stream_;
  std::atomic<bool> head_sent_{false};
  bool answered_ = false;  // main thread
};

// What the rest of a body read needs.
struct ChatBodyRead {
  AppImpl* app;
  std::weak_ptr<bool> alive;
  platform::GObjectPtr<WebKitURISchemeRequest> request;
  std::size_t cap;
};

std::string steal_text(GOutputStream* sink) {
  gsize size = 0;
  GBytes* bytes = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(sink));
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

void refuse_too_large(WebKitURISchemeRequest* request, std::size_t cap) {
  finish_with_text(request, 413, nullptr, "refused: a chat request is at most " + std::to_string(cap >> 20) + " MiB");
}

void on_chat_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ChatBodyRead> read(static_cast<ChatBodyRead*>(data));
  GError* raw = nullptr;
  const gssize spliced = g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &raw);
  platform::GErrorPtr error(raw);
  if (read->alive.expired()) return;
  if (spliced < 0) {
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NO_SPACE))
      return refuse_too_large(read->request.get(), read->cap);
    return finish_with_text(read->request.get(), 400, nullptr,
                            std::string("cannot read the request: ") + error->message);
  }
  read->app->relay_chat_request(read->request.get(), steal_text(G_OUTPUT_STREAM(source)));
}

}  // namespace

void AppImpl::handle_chat_request(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::optional<std::string_view> origin;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* o = soup_message_headers_get_one(h, "Origin")) origin = o;
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const Caller caller = caller_of(view);
  const bool ours = view && router_->is_app_page(caller.page_uri) && caller.window_label == ctx_.window.label;
  if (auto refusal = refuse_chat_request(method ? method : "", webkit_uri_scheme_request_get_uri(request), origin,
                                         app_origin_, ours))
    return finish_with_text(request, refusal->status, nullptr, refusal->text);
  if (!parts_.chat) return finish_with_text(request, 503, nullptr, "chat requests are not taken by this shell");

  const std::size_t cap = parts_.chat->max_request_bytes();
  if (auto length = declared_length(request); length && *length > static_cast<goffset>(cap))
    return refuse_too_large(request, cap);
  platform::GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  // An undeclared body read off the main thread stops at the cap of any call; its size is checked once in.
  platform::GObjectPtr<GOutputStream> sink(capped_memory_sink<kMaxCallBytes>());
  if (!body) return relay_chat_request(request, "");
  // WebKit hands the body over in memory: take at once what is there, and
  // read only what would block off the main thread.
  switch (read_ready(body.get(), sink.get(), cap)) {
    case BodyReady::kTooLarge: return refuse_too_large(request, cap);
    case BodyReady::kEnded:
      g_output_stream_close(sink.get(), nullptr, nullptr);
      return relay_chat_request(request, steal_text(sink.get()));
    case BodyReady::kWaiting: break;
  }
  auto* read = new ChatBodyRead{this, alive_, platform::GObjectPtr<WebKitURISchemeRequest>::ref(request), cap};
  g_output_stream_splice_async(
      sink.get(), body.get(),
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr, on_chat_body_read, read);
}

void AppImpl::relay_chat_request(WebKitURISchemeRequest* request, std::string body) {
  if (body.size() > parts_.chat->max_request_bytes())
    return refuse_too_large(request, parts_.chat->max_request_bytes());
  auto transfer = std::make_shared<RelayTransfer>();
  std::shared_ptr<ChatAnswer> answer = share_pending(new ChatAnswer(request, transfer, alive_));
  parts_.chat->send(std::move(transfer), std::move(body), std::move(answer));
}

}  // namespace ostrel::shell
