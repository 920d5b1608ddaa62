/*
 * Turns URLs into canonical http(s) origins for the content security policy and the network allow
 * list. It also lists the page's service origins from the endpoint setting and the built-in
 * default. web_origin parses with libcurl's URL API and lowercases the scheme and host. It refuses
 * user names and any host or port that could end or widen a policy source.
 */
#include "context/service_origins.hpp"

#include <algorithm>
#include <cctype>

#include "platform/curl.hpp"

namespace ostrel::context {

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Letters, digits, '.', '-' and a bracketed IPv6 address: nothing that ends
// a source (blank, ';', ',') or widens it ('*').
bool plain_host(const std::string& host) {
  if (host.empty()) return false;
  // A bracketed host must end with ']' and hold only hex digits, ':' and '.' between. A lone "["
  // fails because its last character is also '['.
  if (host.front() == '[') {
    return host.back() == ']' && std::all_of(host.begin() + 1, host.end() - 1, [](unsigned char c) {
             return std::isxdigit(c) || c == ':' || c == '.';
           });
  }
  return std::all_of(host.begin(), host.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; });
}

}  // namespace

std::optional<std::string> web_origin(const std::string& url) {
  platform::CurlUrl parsed = platform::make_curl_url();
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::string scheme = lower(platform::curl_url_part(parsed.get(), CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  // A URL that carries a user name is refused outright, not stripped.
  if (!platform::curl_url_part(parsed.get(), CURLUPART_USER).empty()) return std::nullopt;
  std::string host = lower(platform::curl_url_part(parsed.get(), CURLUPART_HOST));
  if (!plain_host(host)) return std::nullopt;
  std::string origin = scheme + "://" + host;
  std::string port = platform::curl_url_part(parsed.get(), CURLUPART_PORT);
  if (!port.empty()) {
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
    origin += ":" + port;
  }
  return origin;
}

std::vector<std::string> page_service_origins(const std::string& api_endpoint_setting) {
  std::vector<std::string> origins;
  auto add = [&](const std::optional<std::string>& origin) {
    if (origin && std::find(origins.begin(), origins.end(), *origin) == origins.end()) origins.push_back(*origin);
  };
  // An admitted setting's origin comes first and the default follows unless it is the same origin.
  // An empty or rejected setting leaves only the default's origin.
  if (!api_endpoint_setting.empty()) add(web_origin(api_endpoint_setting));
  add(web_origin(kDefaultApiEndpoint));
  return origins;
}

}  // namespace ostrel::context
