/*
 * Decides, in this order, why a chat-route request is refused: a method other than POST gets 405,
 * a foreign Origin or a page that is not the application's own gets 403, and a URI carrying ? or #
 * gets 400.
 */
#include "shell/bridge/chat_route.hpp"

namespace ostrel::shell {

std::optional<RouteRefusal> refuse_chat_request(std::string_view method, std::string_view uri,
                                                std::optional<std::string_view> origin, std::string_view app_origin,
                                                bool from_app_page) {
  if (method != "POST") return RouteRefusal{405, "refused: chat requests are sent with POST"};
  if ((origin && *origin != app_origin) || !from_app_page)
    return RouteRefusal{403, "refused: the page is not the application's own"};
  if (uri.find_first_of("?#") != std::string_view::npos)
    return RouteRefusal{400, "refused: chat requests carry no query"};
  return std::nullopt;
}

}  // namespace ostrel::shell
