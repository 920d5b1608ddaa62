// The page's content-security policy: the release policy, and the one of a
// run driven by an automation session, which also admits loopback.
#include <gtest/gtest.h>

#include "context/app_context.hpp"
#include "context/asset_table.hpp"

namespace ostrel::context {
namespace {

std::string directive(const std::string& csp, const std::string& name) {
  auto start = csp.find(name + " ");
  if (start == std::string::npos) return "";
  auto end = csp.find(';', start);
  return csp.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(ContentSecurityPolicy, ReleasePolicyIsUnchanged) {
  std::string scripts = "script-src 'self'";
  for (const auto& h : inline_script_hashes()) scripts += " " + h;
  const std::string expected =
      "default-src 'self'; " + scripts +
      "; style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; font-src 'self' https://fonts.gstatic.com"
      "; img-src 'self' asset: data: blob: https:; media-src 'self' asset: data: blob: https:"
      "; connect-src 'self' asset: https:; object-src 'none'; frame-src 'none'; child-src 'none'"
      "; frame-ancestors 'none'; base-uri 'self'; form-action 'self'";
  EXPECT_EQ(build_app_context().security.csp, expected);
  EXPECT_EQ(build_app_context().security.csp.find("http:"), std::string::npos);
}

TEST(ContentSecurityPolicy, AutomationRunsAlsoConnectToLoopbackOnly) {
  AppContext release = build_app_context();
  AppContext automation = build_app_context();
  admit_loopback_connections(automation);
  EXPECT_EQ(directive(automation.security.csp, "connect-src"), "connect-src 'self' asset: https: http://127.0.0.1:*");
  // Everything else stays as in a release run.
  std::string rest = automation.security.csp;
  rest.replace(rest.find(" http://127.0.0.1:*"), std::string(" http://127.0.0.1:*").size(), "");
  EXPECT_EQ(rest, release.security.csp);
}

}  // namespace
}  // namespace ostrel::context
