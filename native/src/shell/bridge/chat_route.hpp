#pragma once
// The route on the page's own scheme through which its chat client sends
// chat completions: the shell sends them on to the chat service with the
// stored key, so the page never holds it. Who may send is decided here,
// before the body is read.
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::shell {

// The one path the chat client's requests take on the page's own origin:
// its base "/.chat" and the chat service's path below its own base.
inline constexpr std::string_view kChatRoutePath = "/.chat/chat/completions";

struct RouteRefusal {
  int status;
  std::string text;

  bool operator==(const RouteRefusal&) const = default;
};

// Why a request to the chat route is not sent on: only a POST, without a
// query, from the application's own page (and its origin, when the request
// names one).
std::optional<RouteRefusal> refuse_chat_request(std::string_view method, std::string_view uri,
                                                std::optional<std::string_view> origin, std::string_view app_origin,
                                                bool from_app_page);

}  // namespace ostrel::shell
