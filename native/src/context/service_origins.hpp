#pragma once
// The outside origins the page reaches with its own fetches and images: the
// maker's service (the `api-endpoint` setting as read at start, or the
// built-in address) and the web-font hosts. The policy names exactly these,
// so planted script cannot send anything elsewhere. The chat service is not
// among them: the shell sends the page's chat requests with the key.
#include <optional>
#include <string>
#include <vector>

namespace ostrel::context {

// The page's build-time default of `api-endpoint`; keep it equal to
// DEFAULT_API_ENDPOINT in packages/sharedlib/src/config.ts.
inline constexpr const char* kDefaultApiEndpoint = "https://api.ostrel.app";
inline constexpr const char* kFontStyleOrigin = "https://fonts.googleapis.com";
inline constexpr const char* kFontFileOrigin = "https://fonts.gstatic.com";

// "scheme://host[:port]" of an http or https URL; nullopt for anything else,
// and for hosts with characters that could change the policy's meaning.
std::optional<std::string> web_origin(const std::string& url);

// The maker's origins (the setting's, else the default's, and the default's
// too: the sign-in hand-off may switch to it), then the font hosts. No
// duplicates.
std::vector<std::string> page_service_origins(const std::string& api_endpoint_setting);

}  // namespace ostrel::context
