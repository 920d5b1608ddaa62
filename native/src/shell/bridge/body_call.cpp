/*
 * Refuses a call-door request unless it is a POST and any Origin it names equals the application's
 * origin. A request that names no origin passes the origin check.
 */
#include "shell/bridge/body_call.hpp"

namespace ostrel::shell {

std::optional<std::string> refuse_body_call(std::string_view method, std::optional<std::string_view> origin,
                                            std::string_view app_origin) {
  if (method != "POST") return "refused: calls are sent with POST";
  if (origin && *origin != app_origin) return "refused: the page is not the application's own";
  return std::nullopt;
}

}  // namespace ostrel::shell
