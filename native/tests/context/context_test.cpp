// The page's content-security policy: the release policy with the hosts the
// app talks to, and the one of a run driven by an automation session, which
// also admits loopback.
#include <gtest/gtest.h>

#include "context/app_context.hpp"
#include "context/asset_table.hpp"
#include "context/service_origins.hpp"

namespace ostrel::context {
namespace {

std::string directive(const std::string& csp, const std::string& name) {
  auto start = csp.find(name + " ");
  if (start == std::string::npos) return "";
  auto end = csp.find(';', start);
  return csp.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(ContentSecurityPolicy, ReleasePolicyNamesTheHostsTheAppTalksTo) {
  std::string scripts = "script-src 'self'";
  for (const auto& h : inline_script_hashes()) scripts += " " + h;
  const std::string hosts = " https://api.ostrel.app";
  const std::string expected =
      "default-src 'self'; " + scripts +
      "; style-src 'self' 'unsafe-inline'; font-src 'self'"
      "; img-src 'self' asset: data: blob:" + hosts + "; media-src 'self' asset: data: blob:"
      "; connect-src 'self' asset:" + hosts + "; object-src 'none'; frame-src 'none'; child-src 'none'"
      "; frame-ancestors 'none'; base-uri 'self'; form-action 'self'";
  EXPECT_EQ(build_app_context().security.csp, expected);
  EXPECT_EQ(build_app_context().security.csp.find("http:"), std::string::npos);
  // The shell sends the chat requests: the page never reaches the chat host itself.
  EXPECT_EQ(build_app_context().security.csp.find("openai"), std::string::npos);
}

TEST(ContentSecurityPolicy, TheConfiguredEndpointsOriginIsAdmittedAndNothingElseOfTheSetting) {
  const std::string maker_and_rest = " https://api.ostrel.app";
  struct Case {
    const char* setting;
    std::string connect;  // connect-src after 'self' asset:
  };
  const Case cases[] = {
      {"", maker_and_rest},
      {"https://staging.example.com/api/v2?x=1#y", " https://staging.example.com" + maker_and_rest},
      {"HTTP://LocalHost:8000/", " http://localhost:8000" + maker_and_rest},
      {"https://api.ostrel.app/", maker_and_rest},
      // Nothing that could add a source or a directive gets in.
      {"https://a.example; script-src *", maker_and_rest},
      {"https://a.example *", maker_and_rest},
      {"https://user:pw@a.example/", maker_and_rest},
      {"javascript:alert(1)", maker_and_rest},
      {"data:text/html,x", maker_and_rest},
      {"api.example.com", maker_and_rest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    const std::string csp = build_app_context(c.setting).security.csp;
    EXPECT_EQ(directive(csp, "connect-src"), "connect-src 'self' asset:" + c.connect);
    EXPECT_EQ(directive(csp, "img-src"), "img-src 'self' asset: data: blob:" + c.connect);
    EXPECT_EQ(directive(csp, "script-src").find("*"), std::string::npos);
  }
}

TEST(ContentSecurityPolicy, AutomationRunsAlsoConnectToLoopbackOnly) {
  AppContext release = build_app_context("http://127.0.0.1:9");
  AppContext automation = build_app_context("http://127.0.0.1:9");
  admit_loopback_connections(automation, {"http://127.0.0.1:5005/v1"});
  EXPECT_EQ(directive(automation.security.csp, "connect-src"),
            "connect-src 'self' asset: http://127.0.0.1:9 https://api.ostrel.app http://127.0.0.1:*");
  // Everything else stays as in a release run.
  std::string rest = automation.security.csp;
  rest.replace(rest.find(" http://127.0.0.1:*"), std::string(" http://127.0.0.1:*").size(), "");
  EXPECT_EQ(rest, release.security.csp);
}

// The web view's network layer reaches the policy's service origins, and in an
// automation run the loopback stand-ins the run names: no other loopback port.
TEST(NetworkOrigins, ThePolicysServiceOriginsAndTheRunsStandInsOnly) {
  for (const char* endpoint : {"", "https://staging.example.com/api", "https://a.example; script-src *"}) {
    SCOPED_TRACE(endpoint);
    const AppContext release = build_app_context(endpoint);
    EXPECT_EQ(release.security.network_origins, page_service_origins(endpoint));
    for (const auto& origin : release.security.network_origins) {
      EXPECT_NE(directive(release.security.csp, "connect-src").find(" " + origin), std::string::npos) << origin;
    }
  }
  AppContext automation = build_app_context("http://127.0.0.1:9");
  admit_loopback_connections(automation, {"http://127.0.0.1:5005/v1", "http://127.0.0.1:9", "not an address"});
  std::vector<std::string> expected = page_service_origins("http://127.0.0.1:9");
  expected.push_back("http://127.0.0.1:5005");
  EXPECT_EQ(automation.security.network_origins, expected);
}

}  // namespace
}  // namespace ostrel::context
