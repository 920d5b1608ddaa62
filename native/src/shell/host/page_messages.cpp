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

// Owns the page's pending answer. Answered once, on the main thread.
// WebKit reads every answer through a script context of its own, which it
// drops after 10 s without messages. So the context a message came in is
// never kept past its handler (held across a pick in the file chooser, the
// reply became its last owner and its teardown crashed): answers are built
// in the shell's own context.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* answers)
      : reply_(webkit_script_message_reply_ref(reply)), answers_(platform::GObjectPtr<JSCContext>::ref(answers)) {}
  ~PendingReply() {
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
    // The answer crosses to the page as JSON text, parsed there: one string is
    // far cheaper to carry between processes than an object graph. A raw
    // answer is already the text the page reads.
    platform::GObjectPtr<JSCValue> value;
    if (const auto* raw = raw_text_of(result.value())) {
      // Read while the call lasts; JSC keeps its own copy.
      GBytes* bytes = g_bytes_new_static(raw->data(), raw->size());
      value.reset(jsc_value_new_string_from_bytes(answers_.get(), bytes));
      g_bytes_unref(bytes);
    } else {
      std::string text = to_json_text(result.value());
      value.reset(jsc_value_new_string(answers_.get(), text.c_str()));
    }
    webkit_script_message_reply_return_value(reply_, value.get());
  }

  WebKitScriptMessageReply* reply_;
  platform::GObjectPtr<JSCContext> answers_;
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
  if (!answer_context_) answer_context_ = jsc_context_new();
  auto pending = share_pending(new PendingReply(reply, answer_context_));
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
