/*
 * Turns the configured endpoint into the OTLP traces address and posts encoded batches to it with
 * libcurl. traces_url parses and checks the address. create builds one easy handle with its
 * headers and options, plus a multi handle. post drives that easy handle through the multi handle,
 * one request at a time. abandon_at can be called from another thread: it wakes the poll so a
 * running request ends early. The abandon time is an atomic tick count shared between those
 * threads.
 */
#include "logging/otlp_http.hpp"

#include <algorithm>
#include <cctype>

#include "platform/curl.hpp"

namespace ostrel::logging {
namespace {

using platform::CurlText;

CurlText part(CURLU* url, CURLUPart which) { return platform::curl_url_text(url, which); }

bool is_loopback_host(std::string host) {
  // Case is folded first, so a host written as "LocalHost" still matches.
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  // 127.0.0.0/8 in dotted form.
  if (host.rfind("127.", 0) != 0) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return dots == 3;
}

}  // namespace

Result<std::string> traces_url(std::string_view endpoint) {
  platform::CurlUrl url = platform::make_curl_url();
  if (!url) return make_error("out of memory");
  std::string text(endpoint);
  // No default-scheme flag is passed, so text without a scheme is refused here, like any other
  // text curl cannot parse.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return make_error("the log service address is not a URL");
  }
  CurlText scheme = part(url.get(), CURLUPART_SCHEME), host = part(url.get(), CURLUPART_HOST);
  if (!scheme || !host) return make_error("the log service address is not a URL");
  std::string s = scheme.get();
  if (s != "https" && !(s == "http" && is_loopback_host(host.get()))) {
    return make_error("the log service address must use https");
  }
  // Each part() result is truthy only when that part exists, so a present query, fragment or user
  // name rejects the address.
  if (part(url.get(), CURLUPART_QUERY) || part(url.get(), CURLUPART_FRAGMENT) || part(url.get(), CURLUPART_USER)) {
    return make_error("the log service address must not carry a query, fragment or user name");
  }
  CurlText path = part(url.get(), CURLUPART_PATH);
  std::string p = path ? path.get() : "/";
  while (!p.empty() && p.back() == '/') p.pop_back();
  p += "/v1/traces";
  if (curl_url_set(url.get(), CURLUPART_PATH, p.c_str(), 0) != CURLUE_OK) {
    return make_error("the log service address is not a URL");
  }
  CurlText full = part(url.get(), CURLUPART_URL);
  if (!full) return make_error("the log service address is not a URL");
  return std::string(full.get());
}

namespace {

// How often a running request looks at the abandon time besides being woken.
constexpr int kPollMs = 50;

size_t discard_body(char*, size_t size, size_t n, void*) { return size * n; }

}  // namespace

struct OtlpHttpTransport::Handles {
  // Declared first so it goes last: the multi handle keeps the connections.
  platform::CurlMulti multi;
  platform::CurlEasy easy;
  platform::CurlSlist headers;
  // curl writes its detailed error text here during a request. post reads it only when the result
  // is not CURLE_OK.
  char error[CURL_ERROR_SIZE] = {};
};

Result<std::unique_ptr<OtlpHttpTransport>> OtlpHttpTransport::create(std::string_view endpoint,
                                                                     std::string_view token,
                                                                     std::string_view dataset,
                                                                     HttpTransportOptions options) {
  // An unusable endpoint fails here, before any handle is made.
  auto url = OSTREL_TRY(traces_url(endpoint));
  auto handles = std::make_unique<Handles>();
  handles->multi = platform::make_curl_multi();
  handles->easy = platform::make_curl_easy();
  if (!handles->multi || !handles->easy) return make_error("could not start an HTTP client");

  auto add = [&](const std::string& line) { return platform::append_header(handles->headers, line); };
  std::string auth = "Authorization: Bearer " + std::string(token);
  bool added = add("Content-Type: application/x-protobuf") && add(auth) &&
               add("X-Axiom-Dataset: " + std::string(dataset)) && add("Expect:");
  // Blanks the local string's characters before the string is freed.
  std::fill(auth.begin(), auth.end(), '\0');
  if (!added) return make_error("could not start an HTTP client");

  CURL* c = handles->easy.get();
  // Redirects are not followed, so a 3xx answer comes back as the status. NOSIGNAL keeps curl's
  // timeouts from relying on signals.
  bool set = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http") == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_HTTPHEADER, handles->headers.get()) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_POST, 1L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.request_timeout.count())) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count())) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard_body) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_ERRORBUFFER, handles->error) == CURLE_OK;
  if (!set) return make_error("could not start an HTTP client");
  return std::make_unique<OtlpHttpTransport>(std::move(handles));
}

OtlpHttpTransport::OtlpHttpTransport(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
OtlpHttpTransport::~OtlpHttpTransport() = default;

bool OtlpHttpTransport::past_abandon_time() const {
  // Until abandon_at is called, the stored value is the clock's maximum, so this stays false.
  return std::chrono::steady_clock::now().time_since_epoch().count() >= abandon_at_.load(std::memory_order_relaxed);
}

void OtlpHttpTransport::abandon_at(std::chrono::steady_clock::time_point when) {
  abandon_at_.store(when.time_since_epoch().count(), std::memory_order_relaxed);
  // Wakes a curl_multi_poll in progress, so the running request sees the new time without waiting
  // out kPollMs.
  curl_multi_wakeup(handles_->multi.get());
}

PostOutcome OtlpHttpTransport::post(const std::string& body) {
  CURL* c = handles_->easy.get();
  CURLM* m = handles_->multi.get();
  handles_->error[0] = '\0';
  // CURLOPT_POSTFIELDS keeps a pointer, not a copy, so body must outlive the transfer. It does,
  // because post returns only after the handle is removed.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  PostOutcome outcome;
  // A post that starts after the abandon time is refused before the handle is added.
  if (past_abandon_time()) {
    outcome.transport_error = "abandoned at exit";
    return outcome;
  }
  // Driven through the multi interface so shutdown can cut a request short.
  if (curl_multi_add_handle(m, c) != CURLM_OK) {
    outcome.transport_error = "could not start the request";
    return outcome;
  }
  int running = 1;
  CURLcode result = CURLE_OK;
  bool abandoned = false;
  while (running) {
    // perform advances the transfer. running drops to 0 once the transfer has ended, whether it
    // succeeded or failed.
    if (curl_multi_perform(m, &running) != CURLM_OK) break;
    if (!running) break;
    if (past_abandon_time()) {
      abandoned = true;
      break;
    }
    // Waits up to 50 ms for socket activity or a wakeup from abandon_at, then checks the time
    // again.
    curl_multi_poll(m, nullptr, 0, kPollMs, nullptr);
  }
  int queued = 0;
  bool done = false;
  // Reads every queued message to find this handle's DONE result. If none is found, the request is
  // reported as unfinished.
  while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) {
      result = msg->data.result;
      done = true;
    }
  }
  // The handle is removed on every path, so the same easy handle can be added again by the next
  // post.
  curl_multi_remove_handle(m, c);
  if (abandoned || !done) {
    outcome.transport_error = abandoned ? "abandoned at exit" : "the request did not finish";
    return outcome;
  }
  if (result != CURLE_OK) {
    // Prefers curl's detailed buffer text when curl filled it, and otherwise uses the generic text
    // for the code.
    outcome.transport_error = handles_->error[0] ? handles_->error : curl_easy_strerror(result);
    return outcome;
  }
  // Reached only when an answer came back. Any HTTP status, including 4xx and 5xx, is returned for
  // the caller to judge.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &outcome.status);
  return outcome;
}

}  // namespace ostrel::logging
