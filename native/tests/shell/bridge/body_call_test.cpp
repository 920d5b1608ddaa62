// Which requests to the call door may go on to the router.
#include "shell/bridge/body_call.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ostrel::shell {
namespace {

TEST(BodyCall, OnlyPostsFromTheApplicationsOwnOriginAreRead) {
  struct Case {
    const char* method;
    std::optional<std::string_view> origin;
    std::optional<std::string> refusal;
  };
  const std::string foreign = "refused: the page is not the application's own";
  const std::string not_post = "refused: calls are sent with POST";
  const Case cases[] = {
      {"POST", "app://localhost", std::nullopt},
      // No origin named: the view's committed page decides, as for a message.
      {"POST", std::nullopt, std::nullopt},
      {"POST", "https://example.com", foreign},
      {"POST", "null", foreign},
      {"POST", "app://localhost.evil", foreign},
      {"POST", "", foreign},
      {"GET", "app://localhost", not_post},
      {"post", "app://localhost", not_post},
      {"PUT", std::nullopt, not_post},
      {"", std::nullopt, not_post},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refuse_body_call(c.method, c.origin, "app://localhost"), c.refusal)
        << c.method << " " << c.origin.value_or("<none>");
  }
}

}  // namespace
}  // namespace ostrel::shell
