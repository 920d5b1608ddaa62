#include "shell/page_services/http_service.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>
#include <vector>

#include "platform/curl.hpp"
#include "platform/utf8.hpp"
#include "shell/page_services/background.hpp"
#include "shell/page_services/call_args.hpp"
#include "shell/page_services/curl_request.hpp"
#include "shell/page_services/glob_match.hpp"

namespace ostrel::shell {
using nlohmann::json;

namespace {

// Reads one part of a parsed URL through the platform helper; normalize_url compares the results
// with empty to tell whether a part is present.
std::string url_part(CURLU* url, CURLUPart part) { return platform::curl_url_part(url, part); }

// Filled by the two curl callbacks during one transfer and read by fetch once curl_easy_perform
// returns; headers hold [name, value] pairs in the order they arrived.
struct Response {
  long status = 0;
  std::string status_text;
  json headers = json::array();
  std::string body;
  // max_body is set from the options before the transfer; too_large records that on_body stopped
  // it, so fetch can tell that case from other curl failures.
  std::size_t max_body = 0;
  bool too_large = false;
};

// curl's write callback appends each chunk while the body stays within max_body, so body.size()
// never passes max_body and the subtraction below cannot wrap. Example: with max_body 10 and 8
// bytes held, a chunk of 3 is refused.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* response = static_cast<Response*>(user);
  const std::size_t n = size * count;
  // Counted after decoding: a small compressed answer cannot grow past it.
  if (n > response->max_body - response->body.size()) {
    response->too_large = true;
    // Answering fewer bytes than given makes curl abort with a write error; fetch reports it
    // through too_large instead.
    return 0;  // ends the transfer
  }
  response->body.append(data, n);
  return n;
}

// curl calls this once per header line, status lines included; the trailing CR and LF are stripped
// before the line is parsed.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* response = static_cast<Response*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after 100 Continue) starts the header list again.
    response->headers = json::array();
    // The status text is what follows the second space: "HTTP/1.1 404 Not Found" gives "Not
    // Found", while "HTTP/2 200" has only one space and gives an empty text.
    std::size_t first = line.find(' ');
    std::size_t second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
    response->status_text = second == std::string::npos ? "" : line.substr(second + 1);
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    response->headers.push_back(
        json::array({platform::to_utf8_lossy(line.substr(0, colon)), platform::to_utf8_lossy(value)}));
  }
  // Answering the full size tells curl to go on.
  return size * count;
}

// Compares in lower case, so "AUTHORIZATION" and "authorization" from the page are both caught
// when the shell signs the request.
bool is_authorization(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "authorization";
}

// `shell_authorization`: nullopt leaves the page's headers as sent; a value
// replaces the page's Authorization (an empty value sends none).
ostrel::Result<json> fetch(const std::string& url, const std::string& method, const json& headers,
                           const std::optional<std::string>& body, const HttpServiceOptions& bounds,
                           const std::optional<std::string>& shell_authorization) {
  platform::CurlEasy curl = platform::make_curl_easy();
  if (!curl) return make_error("cannot create an HTTP request");
  platform::CurlSlist header_list;
  // Headers come either as an object of name to text or as a list of [name, value] text pairs;
  // both forms are flattened into pairs before the checks below.
  std::vector<std::pair<std::string, std::string>> pairs;
  if (headers.is_object()) {
    for (const auto& [name, value] : headers.items()) {
      if (!value.is_string()) return make_error("header values must be texts: " + name);
      pairs.emplace_back(name, value.get<std::string>());
    }
  } else {
    for (const auto& pair : headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return make_error("headers must be [name, value] text pairs");
      pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  for (const auto& [name, value] : pairs) {
    // A line break in a name or value, or a colon in a name, would split or change the header line
    // curl sends, so one such pair fails the whole call.
    if (name.empty() || has_line_break(name) || has_line_break(value) || name.find(':') != std::string::npos)
      return make_error("invalid header: " + name);
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    if (shell_authorization && is_authorization(name)) continue;
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (!platform::append_header(header_list, line)) return make_error("cannot build the request headers");
  }
  // An empty shell value sends no Authorization at all, because the page's own one was already
  // skipped above.
  if (shell_authorization && !shell_authorization->empty()) {
    if (has_line_break(*shell_authorization)) return make_error("the stored key is not a valid header value");
    if (!platform::append_header(header_list, "Authorization: " + *shell_authorization))
      return make_error("cannot build the request headers");
  }
  Response response;
  response.max_body = bounds.max_body_bytes;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // The method is sent as given; HEAD also sets NOBODY so curl does not wait for a body.
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (body) {
    // The body is given with its explicit size, so NUL bytes inside it are sent rather than ending
    // it.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  // Applies the whole-request timeout and the stall bound from the options.
  set_page_request_bounds(c, bounds.timeout_seconds, bounds.stall_seconds);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &response);
  // On failure curl writes a detailed message here; when the buffer stays empty, the generic text
  // for the code is used.
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  CURLcode rc = curl_easy_perform(c);
  // Checked before rc, because the abort from on_body also makes rc a write error. The limit is
  // shown in MiB by shifting 20 bits, so the default 32u << 20 shows as 32.
  if (response.too_large)
    return make_error("response from " + url + " is larger than " + std::to_string(bounds.max_body_bytes >> 20) +
                      " MiB");
  if (rc != CURLE_OK)
    return make_error("request to " + url + " failed: " + (error_text[0] ? error_text : curl_easy_strerror(rc)));
  // The status is read only after a completed transfer.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return json{{"status", response.status},
              {"statusText", platform::to_utf8_lossy(response.status_text)},
              {"headers", std::move(response.headers)},
              {"body", platform::to_utf8_lossy(response.body)}};
}

}  // namespace

ostrel::Result<std::string> normalize_url(const std::string& text) {
  platform::CurlUrl url = platform::make_curl_url();
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return make_error("invalid URL: " + text);
  if (!url_part(url.get(), CURLUPART_USER).empty() || !url_part(url.get(), CURLUPART_PASSWORD).empty())
    return make_error("URLs with user info are not allowed: " + text);
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::string scheme = lower(url_part(url.get(), CURLUPART_SCHEME));
  std::string host = lower(url_part(url.get(), CURLUPART_HOST));
  if (scheme.empty() || host.empty()) return make_error("invalid URL: " + text);
  std::string normal = scheme + "://" + host;
  if (std::string port = url_part(url.get(), CURLUPART_PORT); !port.empty()) normal += ":" + port;
  std::string path = url_part(url.get(), CURLUPART_PATH);
  normal += path.empty() ? "/" : path;
  if (std::string query = url_part(url.get(), CURLUPART_QUERY); !query.empty()) normal += "?" + query;
  return normal;
}

bool url_is_below_base(const std::string& url, const std::string& base) {
  auto normal = normalize_url(base);
  if (!normal) return false;
  std::string root = *normal;
  // Only a path may follow the base.
  if (root.find('?') != std::string::npos) return false;
  while (!root.empty() && root.back() == '/') root.pop_back();
  return url == root || url.rfind(root + "/", 0) == 0;
}

// Deny entries are checked first and win over any allow. An entry counts only when it is an object
// with a text "url", and when no allow entry matches, the URL is refused.
bool scope_allows_url(const std::vector<json>& allow, const std::vector<json>& deny, const std::string& url) {
  auto matches = [&](const json& entry) {
    if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string()) return false;
    auto pattern = entry["url"].get<std::string>();
    // URL patterns: "*" runs across "/" too.
    std::string wide;
    for (char ch : pattern) wide += ch == '*' ? std::string("**") : std::string(1, ch);
    return glob_match(wide, url);
  };
  for (const auto& entry : deny) {
    if (matches(entry)) return false;
  }
  for (const auto& entry : allow) {
    if (matches(entry)) return true;
  }
  return false;
}

// The request workers are created with the name "http" and a count of 4.
HttpService::HttpService(HttpServiceOptions options) : options_(options), workers_("http", 4) {}

// The workers are shut down before the service's members are destroyed.
HttpService::~HttpService() { workers_.shutdown(); }

// Every check that can refuse the call runs here, before anything is queued; only the credential
// read and the transfer run on a worker.
void HttpService::call(const std::string& op, const json& args, const CallContext& ctx, Reply reply) {
  if (op != "fetch") return reply(make_error("unknown http operation: " + op));
  auto raw_url = string_arg(args, "url");
  if (!raw_url) return reply(make_error(raw_url.error()));
  auto url = normalize_url(*raw_url);
  if (!url) return reply(make_error(url.error()));
  bool https = url->rfind("https://", 0) == 0;
  bool loopback_http = options_.allow_plain_http_to_loopback &&
                       (url->rfind("http://127.0.0.1:", 0) == 0 || url->rfind("http://127.0.0.1/", 0) == 0);
  if (!https && !loopback_http) return reply(make_error("only https addresses can be fetched: " + *raw_url));
  // An admitted base lets the URL through even when the scope names nothing for it.
  bool admitted = std::any_of(options_.admitted_bases.begin(), options_.admitted_bases.end(),
                              [&](const std::string& base) { return url_is_below_base(*url, base); });
  if (!admitted && !scope_allows_url(ctx.scope.allow, ctx.scope.deny, *url))
    return reply(make_error("url not allowed by the scope: " + *raw_url));

  // The method defaults to GET and may hold upper-case letters only, so "get" and "PO ST" are
  // refused, and no space or line break can reach the request line.
  std::string method = optional_string(args, "method").value_or("GET");
  if (method.empty()) return reply(make_error("invalid method: empty"));
  for (char c : method) {
    if (!std::isupper(static_cast<unsigned char>(c))) return reply(make_error("invalid method: " + method));
  }
  // Missing headers mean an empty list. Anything other than a list or an object is refused here;
  // the single pairs are checked in fetch.
  json headers = args.contains("headers") ? args["headers"] : json::array();
  if (!headers.is_array() && !headers.is_object()) return reply(make_error("headers must be [name, value] text pairs"));
  std::optional<std::string> body = optional_string(args, "body");
  std::optional<std::string> secret_name;
  // Every signed base is tested, and the last one that covers the URL decides which secret is
  // used.
  for (const auto& signed_base : options_.signed_bases) {
    if (url_is_below_base(*url, signed_base.base)) secret_name = signed_base.secret_name;
  }
  answer_on(workers_, std::move(reply),
            [url = *url, method, headers, body, bounds = options_, secret_name]() -> ostrel::Result<json> {
              std::optional<std::string> authorization;
              if (secret_name) {
                // Set to empty first, so a signed request never passes the page's Authorization
                // on, even when no key is stored or the stored key is empty.
                authorization = "";
                if (!bounds.credentials) return make_error("credential store unavailable: none configured");
                // A failing store fails the request instead of sending it unsigned.
                auto key = OSTREL_TRY(bounds.credentials->get(*secret_name));
                if (key && !key->empty()) authorization = "Bearer " + *key;
              }
              return fetch(url, method, headers, body, bounds, authorization);
            });
}

}  // namespace ostrel::shell
