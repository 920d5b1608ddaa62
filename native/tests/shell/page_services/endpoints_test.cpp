// Base addresses of outside services: loopback fakes for automation runs only,
// and the maker's address start-up admitted.
#include <cstdlib>

#include "service_harness.hpp"
#include "shell/page_services/endpoints_service.hpp"

namespace ostrel::shell::testing {
namespace {

using nlohmann::json;

TEST(EndpointAddresses, OnlyPlainHttpLoopbackBasesAreTaken) {
  struct Case {
    const char* url;
    bool taken;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1:41234/v1", true},
      {"https://127.0.0.1:8080/v1", false},
      {"http://localhost:8080/v1", false},
      {"http://127.0.0.1.evil.example/v1", false},
      {"http://127.0.0.1:80@evil.example/v1", false},
      {"http://127.0.0.1:/v1", false},
      {"http://127.0.0.1:8080/v1?x=1", false},
      {"http://127.0.0.1:8080 /v1", false},
      {"https://api.openai.com/v1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_http_base(c.url), c.taken) << c.url;
}

// Setting the environment is process-wide, so each variable is unset before the next one is tried.
TEST(EndpointAddresses, EnvironmentCountsOnlyUnderAutomation) {
  setenv("OSTREL_CHAT_BASE_URL", "http://127.0.0.1:5005/v1", 1);
  // With false, meaning no automation run, the variable is ignored.
  EXPECT_TRUE(endpoint_overrides_from_environment(false).empty());
  EXPECT_EQ(endpoint_overrides_from_environment(true), (std::map<std::string, std::string>{{"chat", "http://127.0.0.1:5005/v1"}}));
  // A value that is not a loopback base is dropped, leaving no override.
  setenv("OSTREL_CHAT_BASE_URL", "https://elsewhere.example/v1", 1);
  EXPECT_TRUE(endpoint_overrides_from_environment(true).empty());
  unsetenv("OSTREL_CHAT_BASE_URL");
  EXPECT_TRUE(endpoint_overrides_from_environment(true).empty());
  setenv("OSTREL_NOTION_BASE_URL", "http://127.0.0.1:5006", 1);
  EXPECT_TRUE(endpoint_overrides_from_environment(false).empty());
  EXPECT_EQ(endpoint_overrides_from_environment(true), (std::map<std::string, std::string>{{"notion", "http://127.0.0.1:5006"}}));
  unsetenv("OSTREL_NOTION_BASE_URL");
  // A stand-in for the maker's built-in address, for runs that must not reach it.
  setenv("OSTREL_MAKER_BASE_URL", "http://127.0.0.1:5007", 1);
  EXPECT_TRUE(endpoint_overrides_from_environment(false).empty());
  EXPECT_EQ(endpoint_overrides_from_environment(true),
            (std::map<std::string, std::string>{{"maker", "http://127.0.0.1:5007"}}));
  unsetenv("OSTREL_MAKER_BASE_URL");
}

class EndpointsServiceTest : public ServiceHarness {};

// The override for a known service comes back as a string; a known service without an override
// gives null.
TEST_F(EndpointsServiceTest, AnswersTheOverrideOrNull) {
  EndpointsService with(std::map<std::string, std::string>{{"chat", "http://127.0.0.1:5005/v1"}});
  EndpointsService without(std::map<std::string, std::string>{});
  EXPECT_EQ(call_ok(with, "base_url", {{"service", "chat"}}), json("http://127.0.0.1:5005/v1"));
  EXPECT_EQ(call_ok(without, "base_url", {{"service", "chat"}}), json(nullptr));
  EXPECT_EQ(call_ok(without, "base_url", {{"service", "maker"}}), json(nullptr));
  // An unknown service, a missing service argument and an unknown method are all refused.
  EXPECT_FALSE(call(with, "base_url", {{"service", "mail"}}).ok());
  EXPECT_FALSE(call(with, "base_url", json::object()).ok());
  EXPECT_FALSE(call(with, "set", {{"service", "chat"}}).ok());
}

}  // namespace
}  // namespace ostrel::shell::testing
