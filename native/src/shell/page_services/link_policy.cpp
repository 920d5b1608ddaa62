/*
 * Checks and describes the links the page asks the app to open. decoded_forms yields the link and
 * each further percent-decoding of it, and refuse_link and carries_secret look at every form, so
 * encoding cannot hide a backslash, a local server's port or a secret. link_host takes the host of
 * a web link or the mail domain of a mailto link, and link_question puts it into the confirmation
 * shown to the user.
 */
#include "shell/page_services/link_policy.hpp"

#include <strings.h>

#include <cctype>
#include <charconv>
#include <system_error>

#include "platform/curl.hpp"

namespace ostrel::shell {

namespace {

// Secrets shorter than eight bytes are never looked for in a link.
constexpr std::size_t kShortestSecret = 8;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes "%" followed by two hex digits and keeps any other "%" as it is. Example: "a%2541" gives
// "a%41", and a second round gives "aA".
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

// An http(s) link: the only kind curl is asked to parse (mail links are
// not URLs it reads).
bool is_web_link(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https";
}

// Null when curl cannot parse `url` (or is out of memory).
platform::CurlUrl parse_url(const std::string& url) {
  platform::CurlUrl parsed = platform::make_curl_url();
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return nullptr;
  return parsed;
}

}  // namespace

std::optional<std::vector<std::string>> decoded_forms(const std::string& url) {
  std::vector<std::string> forms{url};
  // Stops at the first round that changes nothing. If the text still changes after
  // kMaxDecodingRounds + 1 rounds, the link is given up and nullopt is returned.
  for (int round = 0; round <= kMaxDecodingRounds; ++round) {
    std::string next = percent_decoded(forms.back());
    if (next == forms.back()) return forms;
    forms.push_back(std::move(next));
  }
  return std::nullopt;
}

std::optional<std::string> refuse_link(const std::vector<std::string>& forms, const LocalServers& servers) {
  for (const auto& form : forms) {
    if (form.find('\\') != std::string::npos) return "links holding a backslash cannot be opened";
  }
  // Only the original form is parsed, and only when it is an http or https link.
  if (is_web_link(forms.front()) && !parse_url(forms.front()))
    return "links that do not parse as URLs cannot be opened";
  for (const auto& form : forms) {
    if (names_local_server(form, servers)) return "links to the app's own media server cannot be opened";
  }
  return std::nullopt;
}

bool names_local_server(const std::string& url, const LocalServers& servers) {
  platform::CurlUrl parsed = parse_url(url);
  if (!parsed) return false;
  std::string port = platform::curl_url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  int number = 0;
  // The port must be a decimal number with nothing after it; anything else names no local server.
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  return ec == std::errc() && end == port.data() + port.size() && servers.has_port(number);
}

bool carries_secret(const std::vector<std::string>& forms, const std::vector<std::string>& secrets) {
  for (const auto& form : forms) {
    for (const auto& secret : secrets) {
      // Every form is searched, so a secret that appears only after decoding is still found.
      if (secret.size() >= kShortestSecret && form.find(secret) != std::string::npos) return true;
    }
  }
  return false;
}

std::string link_host(const std::string& url) {
  std::string host;
  if (is_web_link(url)) {
    if (platform::CurlUrl parsed = parse_url(url)) host = platform::curl_url_part(parsed.get(), CURLUPART_HOST);
  } else if (url.size() > 7 && strncasecmp(url.c_str(), "mailto:", 7) == 0) {
    const auto query = url.find('?');
    std::string to = percent_decoded(url.substr(7, query == std::string::npos ? std::string::npos : query - 7));
    to = to.substr(0, to.find(','));
    const auto at = to.rfind('@');
    host = at == std::string::npos ? to : to.substr(at + 1);
  }
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

DialogRequest link_question(const std::string& url, const std::string& host) {
  constexpr std::size_t kShown = 80;
  // A host over 80 bytes is shown as an ellipsis and its last 79 bytes, which keeps the end of the
  // name.
  const std::string shown = host.size() > kShown ? "\u2026" + host.substr(host.size() - (kShown - 1)) : host;
  DialogRequest question;
  question.kind = "confirm";
  question.level = "warning";
  question.title = "Open link";
  // A mail link with an empty host asks without naming a recipient.
  question.message = is_web_link(url) ? "Open " + shown + " in your browser?"
                     : shown.empty()    ? std::string("Write a mail in your mail app?")
                                        : "Write to " + shown + " in your mail app?";
  question.ok_label = "Open";
  question.cancel_label = "Cancel";
  return question;
}

}  // namespace ostrel::shell
