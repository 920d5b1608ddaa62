// The command bridge: one JSON object {cmd, args} in, one JSON value or an
// error text out. Commands and services answer only the application's own page.
#include <atomic>

#include "logging/tracing.hpp"
#include "shell/app_impl.hpp"
#include "shell/json_text.hpp"
#include "shell/main_thread.hpp"
#include "shell/permissions.hpp"
#include "shell/services/raw_answer.hpp"

namespace ostrel::shell {
namespace {

using nlohmann::json;

// Owns the page's pending answer. Answered once, on the main thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(GObjectPtr<JSCContext>::ref(context)) {}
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
    JSCValue* value = nullptr;
    if (const auto* raw = raw_text_of(result.value())) {
      // Read while the call lasts; JSC keeps its own copy.
      GBytes* bytes = g_bytes_new_static(raw->data(), raw->size());
      value = jsc_value_new_string_from_bytes(context_.get(), bytes);
      g_bytes_unref(bytes);
    } else {
      std::string text = to_json_text(result.value());
      value = jsc_value_new_string(context_.get(), text.c_str());
    }
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
  std::atomic<bool> answered_{false};
};

// The last owner may be a worker thread; the reply is only touched, answered
// and released on the main thread.
std::shared_ptr<PendingReply> make_pending(WebKitScriptMessageReply* reply, JSCContext* context) {
  return std::shared_ptr<PendingReply>(new PendingReply(reply, context), [](PendingReply* p) {
    auto finish = [p] {
      p->answer_if_unanswered();
      delete p;
    };
    if (g_main_context_is_owner(g_main_context_default())) finish();
    else run_on_main(finish);
  });
}

// Deeper messages are refused before they are copied (copies recurse).
constexpr int kMaxDepth = 256;

json parse_message(const char* text) {
  auto limit = [](int depth, json::parse_event_t, json&) { return depth <= kMaxDepth; };
  json parsed = json::parse(text ? text : "", limit, false);
  return parsed;
}

Responder responder_for(std::shared_ptr<PendingReply> pending, std::weak_ptr<bool> alive) {
  return [pending, alive](Result<json> result) {
    if (g_main_context_is_owner(g_main_context_default())) {
      pending->answer(result);
      return;
    }
    run_on_main([pending, alive, result = std::move(result)] {
      if (!alive.expired()) pending->answer(result);
    });
  };
}

}  // namespace

void AppImpl::handle_message(ViewState& view, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = make_pending(reply, jsc_value_get_context(value));
  Responder respond = responder_for(pending, alive_);
  // An ordinary failure never ends the process: nothing may escape into GTK.
  try {
    route_message(view, value, respond);
  } catch (const std::exception& e) {
    respond(make_error(std::string("internal error: ") + e.what()));
  } catch (...) {
    respond(make_error("internal error"));
  }
}

void AppImpl::route_message(ViewState& view, JSCValue* value, const Responder& respond) {
  // Only the application's own page, in a view whose committed page is ours,
  // gets any answer but a refusal; its message is not even read.
  if (!is_app_uri(view.committed_uri.c_str())) {
    return respond(make_error("refused: the page is not the application's own"));
  }

  // The page sends the message as JSON text (the fast way) or as an object.
  json message;
  if (jsc_value_is_string(value)) {
    GCharPtr text(jsc_value_to_string(value));
    message = parse_message(text.get());
  } else {
    GCharPtr text(jsc_value_to_json(value, 0));
    if (!text) return respond(make_error("malformed message: expected a JSON object with \"cmd\" and \"args\""));
    message = parse_message(text.get());
  }
  if (message.is_discarded() || !message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    return respond(make_error("malformed message: expected a JSON object with \"cmd\" and \"args\""));
  }
  const std::string cmd = message["cmd"].get<std::string>();
  json args = message.value("args", json::object());
  if (args.is_null()) args = json::object();
  if (!args.is_object()) return respond(make_error("malformed message: \"args\" must be an object"));

  constexpr std::string_view kPlugin = "plugin:";
  if (cmd.rfind(kPlugin, 0) != 0) {
    // The application's commands belong to window `main` alone.
    if (view.window->label != ctx_.window.label) {
      return respond(make_error("command " + cmd + " refused: only window " + ctx_.window.label + " may call it"));
    }
    if (!dispatcher_ || !dispatcher_(*this, cmd, args, respond)) {
      respond(make_error("command " + cmd + " not found"));
    }
    return;
  }

  const std::string target = cmd.substr(kPlugin.size());
  const auto bar = target.find('|');
  if (bar == std::string::npos || bar == 0 || bar + 1 == target.size()) {
    return respond(make_error("malformed command name: " + cmd));
  }
  const std::string service_name = target.substr(0, bar);
  const std::string operation = target.substr(bar + 1);
  auto scope = check_permission(ctx_.permissions, service_name, operation, CallOrigin{true, view.window->label});
  if (!scope) return respond(make_error(scope.error()));
  Service* service = find_service(service_name);
  if (!service) return respond(make_error("the " + service_name + " service is not supported by this shell"));
  CallContext call{scope.value(), paths_, *this, allowances_, view.window->label};
  service->call(operation, args, call, respond);
}

}  // namespace ostrel::shell
