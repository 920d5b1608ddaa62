/*
 * Relays page-sent events to the shell's EventSink; listening happens in the page, so listen and
 * unlisten reply null without doing anything.
 */
#include "shell/page_services/event_service.hpp"

namespace ostrel::shell {

void EventService::call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx,
                        Reply reply) {
  if (operation == "emit" || operation == "emit_to") {
    auto it = args.find("event");
    if (it == args.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
      return reply(make_error("event name must be a non-empty string"));
    }
    // A missing payload is sent as JSON null; emit_to takes the same path as emit and broadcasts
    // to every listener.
    events_.emit(it->get<std::string>(), args.value("payload", nlohmann::json()));
    return reply(nlohmann::json(nullptr));
  }
  if (operation == "listen" || operation == "unlisten") {
    // Listeners live in the page; every broadcast reaches all of them.
    return reply(nlohmann::json(nullptr));
  }
  reply(make_error("unknown operation plugin:event|" + operation));
}

}  // namespace ostrel::shell
