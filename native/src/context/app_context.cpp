#include "context/app_context.hpp"

#include <algorithm>

#include "context/asset_table.hpp"
#include "context/service_origins.hpp"

namespace ostrel::context {

std::string build_content_security_policy(const std::vector<std::string>& inline_script_hashes,
                                          const std::vector<std::string>& service_origins,
                                          bool loopback_connections) {
  std::string scripts = "script-src 'self'";
  for (const auto& h : inline_script_hashes) scripts += " " + h;
  std::string services;
  for (const auto& origin : service_origins) services += " " + origin;
  return "default-src 'self'; " + scripts +
         "; style-src 'self' 'unsafe-inline'"
         "; font-src 'self'"
         "; img-src 'self' asset: data: blob:" + services +
         "; media-src 'self' asset: data: blob:"
         "; connect-src 'self' asset:" + services +
         std::string(loopback_connections ? " http://127.0.0.1:*" : "") +
         "; object-src 'none'; frame-src 'none'; child-src 'none'; frame-ancestors 'none'"
         "; base-uri 'self'; form-action 'self'";
}

void admit_loopback_connections(AppContext& ctx, const std::vector<std::string>& stand_in_bases) {
  auto& origins = ctx.security.network_origins;
  // The policy names the page's services as before; the stand-ins are reached through its loopback source.
  ctx.security.csp = build_content_security_policy(inline_script_hashes(), origins, true);
  for (const auto& base : stand_in_bases) {
    auto origin = web_origin(base);
    if (origin && std::find(origins.begin(), origins.end(), *origin) == origins.end()) origins.push_back(*origin);
  }
}

// The origins are filled in before the policy because the policy lists them.
AppContext build_app_context(const std::string& api_endpoint) {
  AppContext ctx;
  ctx.security.api_endpoint = api_endpoint;
  ctx.security.network_origins = page_service_origins(api_endpoint);
  ctx.security.csp = build_content_security_policy(inline_script_hashes(), ctx.security.network_origins);
  ctx.permissions = build_permission_table();
  return ctx;
}

}  // namespace ostrel::context
