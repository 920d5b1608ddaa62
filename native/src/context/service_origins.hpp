#pragma once
// The outside origins the page reaches with its own fetches and images: the
// maker's service (the `api-endpoint` setting as read at start, or the
// built-in address). The policy names exactly these, so planted script
// cannot send anything elsewhere. The chat service is not among them: the
// shell sends the page's chat requests with the key. The page draws with the
// system's fonts and loads none from the web.
#include <optional>
#include <string>
#include <vector>

namespace ostrel::context {

// The page's build-time default of `api-endpoint`; keep it equal to
// DEFAULT_API_ENDPOINT in packages/sharedlib/src/config.ts.
inline constexpr const char* kDefaultApiEndpoint = "https://api.ostrel.app";

// "scheme://host[:port]" of an http or https URL; nullopt for anything else,
// and for hosts with characters that could change the policy's meaning.
std::optional<std::string> web_origin(const std::string& url);

// The maker's origins: the setting's, and the default's too (the sign-in
// hand-off may switch to it). No duplicates.
std::vector<std::string> page_service_origins(const std::string& api_endpoint_setting);

}  // namespace ostrel::context
