#include "shell/page_services/link_policy.hpp"

#include <cctype>
#include <charconv>
#include <system_error>

#include "platform/curl.hpp"

namespace ostrel::shell {

namespace {

constexpr std::size_t kShortestSecret = 8;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

bool names_local_server(const std::string& url, const LocalServers& servers) {
  platform::CurlUrl parsed = platform::make_curl_url();
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  std::string port = platform::curl_url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  int number = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  return ec == std::errc() && end == port.data() + port.size() && servers.has_port(number);
}

bool carries_secret(const std::string& url, const std::vector<std::string>& secrets) {
  std::string text = url;
  for (int round = 0; round < 4; ++round) {
    for (const auto& secret : secrets) {
      if (secret.size() >= kShortestSecret && text.find(secret) != std::string::npos) return true;
    }
    std::string next = percent_decoded(text);
    if (next == text) break;
    text = std::move(next);
  }
  return false;
}

}  // namespace ostrel::shell
