// The command bridge: one JSON object {cmd, args} in, one JSON value or an
// error text out. Commands and services answer only the application's own page.
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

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

  // A call whose work was dropped is answered as failed, never left to
  // WebKit's own empty answer (which the page would take for success).
  void answer_if_unanswered() {
    if (!answered_) answer(make_error("the call ended without an answer"));
  }

  void answer(const Result<json>& result) {
    if (answered_.exchange(true)) return;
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

 private:
  WebKitScriptMessageReply* reply_;
  platform::GObjectPtr<JSCContext> answers_;
  std::atomic<bool> answered_{false};
};

// The page sends its message as JSON text (the fast way) or as an object.
// Read as bytes with their length: the long texts after the JSON may hold
// U+0000, which a C string would cut short.
std::shared_ptr<GBytes> message_text(JSCValue* value) {
  if (jsc_value_is_string(value)) return std::shared_ptr<GBytes>(jsc_value_to_string_as_bytes(value), g_bytes_unref);
  char* json = jsc_value_to_json(value, 0);
  if (!json) return nullptr;
  const std::size_t size = std::strlen(json);
  return std::shared_ptr<GBytes>(g_bytes_new_take(json, size), g_bytes_unref);
}

// True when a text message is longer than a call may be: its length in
// UTF-16 units is asked without copying the text out (each unit is at least
// one byte once read). Any other message is measured once read.
bool longer_than_a_call(JSCValue* value) {
  if (!jsc_value_is_string(value)) return false;
  platform::GObjectPtr<JSCValue> length(jsc_value_object_get_property(value, "length"));
  return length && jsc_value_is_number(length.get()) &&
         jsc_value_to_double(length.get()) > static_cast<double>(kMaxCallBytes);
}

}  // namespace

void AppImpl::handle_message(ViewState& view, JSCValue* value, WebKitScriptMessageReply* reply) {
  if (!answer_context_) answer_context_ = jsc_context_new();
  auto pending = share_pending(new PendingReply(reply, answer_context_));
  Responder respond = responder_for(pending, alive_);
  // An ordinary failure never ends the process: nothing may escape into GTK.
  try {
    // A page that is not the application's own is refused before its message is read.
    Caller caller{view.committed_uri, view.window->label};
    std::shared_ptr<GBytes> text;
    if (router_->is_app_page(caller.page_uri)) {
      if (longer_than_a_call(value)) return respond(make_error(call_too_large()));
      text = message_text(value);
    }
    std::optional<std::string_view> message;
    if (text) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(text.get(), &size));
      message = std::string_view(data ? data : "", size);
    }
    // Read where it lies: the text may be megabytes, and a large one is read
    // on its target's worker, which keeps it alive until then.
    router_->route(caller, message, respond, text);
  } catch (const std::exception& e) {
    respond(make_error(std::string("internal error: ") + e.what()));
  } catch (...) {
    respond(make_error("internal error"));
  }
}

}  // namespace ostrel::shell
