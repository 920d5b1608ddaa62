// Which requests to the chat route are sent on to the chat service.
#include "shell/bridge/chat_route.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ostrel::shell {
namespace {

TEST(ChatRoute, OnlyPostsWithoutAQueryFromTheApplicationsOwnPageAreSentOn) {
  struct Case {
    const char* method;
    const char* uri;
    std::optional<std::string_view> origin;
    bool from_app_page;
    // nullopt means the request is sent on to the chat service.
    std::optional<RouteRefusal> refusal;
  };
  const std::string uri = "app://localhost/.chat/chat/completions";
  const RouteRefusal foreign{403, "refused: the page is not the application's own"};
  const RouteRefusal not_post{405, "refused: chat requests are sent with POST"};
  const RouteRefusal query{400, "refused: chat requests carry no query"};
  const Case cases[] = {
      {"POST", uri.c_str(), "app://localhost", true, std::nullopt},
      // No origin named: the view's committed page decides.
      {"POST", uri.c_str(), std::nullopt, true, std::nullopt},
      {"POST", uri.c_str(), std::nullopt, false, foreign},
      {"POST", uri.c_str(), "https://example.com", true, foreign},
      {"POST", uri.c_str(), "null", true, foreign},
      {"POST", uri.c_str(), "app://localhost.evil", true, foreign},
      {"POST", "app://localhost/.chat/chat/completions?api-version=1", "app://localhost", true, query},
      {"POST", "app://localhost/.chat/chat/completions#x", "app://localhost", true, query},
      {"GET", uri.c_str(), "app://localhost", true, not_post},
      {"post", uri.c_str(), "app://localhost", true, not_post},
      {"OPTIONS", uri.c_str(), std::nullopt, true, not_post},
  };
  for (const auto& c : cases) {
    // Every field of the case goes into the failure message, because several cases share the same
    // method and URI.
    EXPECT_EQ(refuse_chat_request(c.method, c.uri, c.origin, "app://localhost", c.from_app_page), c.refusal)
        << c.method << " " << c.uri << " " << c.origin.value_or("<none>") << " " << c.from_app_page;
  }
}

}  // namespace
}  // namespace ostrel::shell
