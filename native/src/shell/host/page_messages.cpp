// The command bridge: one JSON object {cmd, args} in, one JSON value or an
// error text out. Commands and services answer only the application's own page.
#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/bridge/calls_in_flight.hpp"
#include "shell/bridge/json_text.hpp"
#include "shell/host/app_impl.hpp"
#include "shell/host/main_thread_answer.hpp"
#include "shell/page_services/raw_answer.hpp"

namespace ostrel::shell {
namespace {

using nlohmann::json;

// A world of the shell's own, so no page script runs beside its trivial value.
constexpr const char* kAnswerWorld = "ostrel-answers";

// The answer crosses to the page as JSON text, parsed there: one string is
// far cheaper to carry between processes than an object graph.
void return_text(WebKitScriptMessageReply* reply, JSCContext* context, std::string_view text) {
  // Read at once; JSC keeps its own copy.
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  platform::GObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(context, bytes));
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value.get());
}

// An answer that waits for WebKit's script context to be made again: the
// reply, its text, and the view whose trivial value brings the new context.
struct WaitingAnswer {
  WebKitScriptMessageReply* reply;
  std::string text;
  std::shared_ptr<SharedScriptContext> shared;
};

void on_context_made(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<WaitingAnswer> waiting(static_cast<WaitingAnswer*>(data));
  GError* error = nullptr;
  platform::GObjectPtr<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
  if (value) {
    JSCContext* context = jsc_value_get_context(value.get());
    waiting->shared->saw(context);
    return_text(waiting->reply, context, waiting->text);
  } else {
    std::string why = error ? error->message : "no script context";
    webkit_script_message_reply_return_error_message(waiting->reply, ("the page could not take the answer: " + why).c_str());
  }
  if (error) g_error_free(error);
  webkit_script_message_reply_unref(waiting->reply);
}

// Owns the page's pending answer. Answered once, on the main thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, std::shared_ptr<SharedScriptContext> shared, WebKitWebView* view)
      : reply_(webkit_script_message_reply_ref(reply)), shared_(std::move(shared)) {
    g_weak_ref_init(&view_, view);
  }
  ~PendingReply() {
    g_weak_ref_clear(&view_);
    if (reply_) webkit_script_message_reply_unref(reply_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The bytes of the call, given back once it is answered.
  void hold(CallsInFlight::Share share) { share_ = std::move(share); }
  CallsInFlight::Share& share() { return share_; }

  // A call whose work was dropped is answered as failed, never left to
  // WebKit's own empty answer (which the page would take for success).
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
    if (!result) {
      webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
      return;
    }
    // A raw answer is already the text the page reads.
    const auto* raw = raw_text_of(result.value());
    std::string built = raw ? std::string() : to_json_text(result.value());
    const std::string_view text =
        raw ? std::string_view(reinterpret_cast<const char*>(raw->data()), raw->size()) : std::string_view(built);
    if (auto context = shared_->get()) return return_text(reply_, context.get(), text);
    // WebKit has let go of the context since (usually with the message
    // itself; at the latest 10 s later): a trivial value from the view
    // brings one it holds.
    platform::GObjectPtr<WebKitWebView> view(static_cast<WebKitWebView*>(g_weak_ref_get(&view_)));
    if (!view) {
      webkit_script_message_reply_return_error_message(reply_, "the page that asked has gone");
      return;
    }
    // The built text moves along; a raw answer's bytes live only as long as this call.
    auto* waiting = new WaitingAnswer{webkit_script_message_reply_ref(reply_), raw ? std::string(text) : std::move(built), shared_};
    webkit_web_view_evaluate_javascript(view.get(), "0", 1, kAnswerWorld, nullptr, nullptr, on_context_made, waiting);
  }

  WebKitScriptMessageReply* reply_;
  std::shared_ptr<SharedScriptContext> shared_;
  GWeakRef view_;
  CallsInFlight::Share share_;
  std::atomic<bool> answered_{false};
};

// A text message's length in UTF-16 units, asked without copying the text
// out: at least its length in bytes once read.
std::optional<double> text_length(JSCValue* value) {
  platform::GObjectPtr<JSCValue> length(jsc_value_object_get_property(value, "length"));
  if (!length || !jsc_value_is_number(length.get())) return std::nullopt;
  return jsc_value_to_double(length.get());
}

// The message's text as bytes with their length: the long texts after the
// JSON may hold U+0000, which a C string would cut short.
std::shared_ptr<GBytes> message_text(JSCValue* value) {
  return std::shared_ptr<GBytes>(jsc_value_to_string_as_bytes(value), g_bytes_unref);
}

// The page's client sends every call as JSON text; anything else would have
// to be serialized whole before its size is known.
constexpr const char* kNotText = "malformed message: a call is sent as JSON text (JSON.stringify({cmd, args}))";

}  // namespace

void AppImpl::handle_message(ViewState& view, JSCValue* value, WebKitScriptMessageReply* reply) {
  // The context the message arrived in is the one WebKit reads answers in.
  shared_script_context_->saw(jsc_value_get_context(value));
  auto pending = share_pending(new PendingReply(reply, shared_script_context_, view.window->view));
  Responder respond = responder_for(pending, alive_);
  // An ordinary failure never ends the process: nothing may escape into GTK.
  try {
    // A page that is not the application's own is refused before its message is read.
    Caller caller{view.committed_uri, view.window->label};
    if (!router_->is_app_page(caller.page_uri)) return router_->route(caller, std::nullopt, respond);
    if (!jsc_value_is_string(value)) return respond(make_error(kNotText));
    // Sized before it is read: a call over the cap, or one the calls waiting
    // for answers leave no room for, is refused unread.
    const auto length = text_length(value);
    if (length && *length > static_cast<double>(kMaxCallBytes)) return respond(make_error(call_too_large()));
    auto share = calls_in_flight_.take(length ? static_cast<std::size_t>(*length) : 0);
    if (!share) return respond(make_error(calls_in_flight_too_large(calls_in_flight_.bound())));
    pending->hold(std::move(*share));
    std::shared_ptr<GBytes> text = message_text(value);
    gsize size = 0;
    const auto* data = text ? static_cast<const char*>(g_bytes_get_data(text.get(), &size)) : nullptr;
    if (size > kMaxCallBytes) return respond(make_error(call_too_large()));
    if (!pending->share().resize(size)) return respond(make_error(calls_in_flight_too_large(calls_in_flight_.bound())));
    // Read where it lies: the text may be megabytes, and a large one is read
    // on its target's worker, which keeps it alive until then.
    router_->route(caller, std::string_view(data ? data : "", size), respond, text);
  } catch (const std::exception& e) {
    respond(make_error(std::string("internal error: ") + e.what()));
  } catch (...) {
    respond(make_error("internal error"));
  }
}

}  // namespace ostrel::shell
