#include "shell/page_services/chat_relay.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/curl.hpp"
#include "platform/utf8.hpp"

namespace ostrel::shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// What the callbacks of one transfer share.
struct Exchange {
  RelayListener* listener = nullptr;
  const RelayTransfer* transfer = nullptr;
  RelayHead head;
  bool head_sent = false;
  std::size_t received = 0;
  std::size_t max_body = 0;
  bool too_large = false;
};

void send_head(Exchange& x) {
  if (x.head_sent) return;
  x.head_sent = true;
  x.listener->head(std::move(x.head));
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (x->head_sent) return n;  // trailers
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after an interim 1xx answer) starts the head again.
    x->head = RelayHead{};
    const std::size_t first = line.find(' ');
    if (first != std::string::npos) {
      x->head.status = std::strtol(line.c_str() + first + 1, nullptr, 10);
      const std::size_t second = line.find(' ', first + 1);
      if (second != std::string::npos) x->head.reason = platform::to_utf8_lossy(line.substr(second + 1));
    }
  } else if (line.empty()) {
    if (x->head.status >= 200) send_head(*x);
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    if (is_withheld_response_header(name)) return n;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    x->head.headers.emplace_back(platform::to_utf8_lossy(name), platform::to_utf8_lossy(value));
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (x->transfer->cancelled()) return 0;  // ends the transfer
  // Counted after decoding: a small compressed answer cannot grow past it.
  if (n > x->max_body - x->received) {
    x->too_large = true;
    return 0;
  }
  x->received += n;
  send_head(*x);
  x->listener->body(std::string_view(data, n));
  return n;
}

}  // namespace

bool is_withheld_response_header(std::string_view name) {
  static const char* const withheld[] = {
      "connection", "keep-alive",     "proxy-connection", "transfer-encoding", "te",         "trailer",
      "upgrade",    "content-length", "content-encoding", "set-cookie",        "set-cookie2"};
  const std::string n = lower(name);
  return std::any_of(std::begin(withheld), std::end(withheld), [&](const char* w) { return n == w; });
}

void RelayTransfer::cancel() {
  cancelled_ = true;
  std::lock_guard lock(mutex_);
  if (wake_) curl_multi_wakeup(static_cast<CURLM*>(wake_));
}

ChatRelay::ChatRelay(ChatRelayOptions options)
    : options_(std::move(options)), workers_("chat-relay", options_.workers) {}

ChatRelay::~ChatRelay() {
  {
    std::lock_guard lock(live_mutex_);
    for (auto& weak : live_) {
      if (auto transfer = weak.lock()) transfer->cancel();
    }
  }
  workers_.shutdown();
}

void ChatRelay::send(std::shared_ptr<RelayTransfer> transfer, std::string body, std::string content_type,
                     std::shared_ptr<RelayListener> listener) {
  {
    std::lock_guard lock(live_mutex_);
    std::erase_if(live_, [](const std::weak_ptr<RelayTransfer>& w) { return w.expired(); });
    live_.push_back(transfer);
  }
  workers_.spawn([this, transfer = std::move(transfer), body = std::move(body), content_type = std::move(content_type),
                  listener = std::move(listener)] {
    try {
      run(*transfer, body, content_type, *listener);
    } catch (const std::exception& e) {
      listener->end(make_error(std::string("internal error: ") + e.what()));
    }
  });
}

void ChatRelay::run(RelayTransfer& transfer, const std::string& body, const std::string& content_type,
                    RelayListener& listener) const {
  auto fail = [&](std::string why) { listener.end(make_error(std::move(why))); };
  if (transfer.cancelled()) return fail("the request was cancelled");
  if (!options_.credentials) return fail(std::string(kCredentialUnavailable) + ": none configured");
  auto key = options_.credentials->get(kChatKeyName);
  if (!key) return fail(key.error());

  platform::CurlSlist headers;
  const std::string type = content_type.empty() ? "application/json" : content_type;
  if (has_line_break(type)) return fail("invalid content type");
  // "Expect:" keeps a large body from waiting on a 100 Continue first.
  bool built = platform::append_header(headers, "Content-Type: " + type) && platform::append_header(headers, "Expect:");
  if (*key && !(*key)->empty()) {
    if (has_line_break(**key)) return fail("the stored key is not a valid header value");
    built = built && platform::append_header(headers, "Authorization: Bearer " + **key);
  }
  if (!built) return fail("cannot build the request headers");

  const std::string url = options_.base + kChatCompletionsPath;
  platform::CurlMulti multi = platform::make_curl_multi();
  platform::CurlEasy curl = platform::make_curl_easy();
  if (!multi || !curl) return fail("cannot create an HTTP request");
  Exchange x;
  x.listener = &listener;
  x.transfer = &transfer;
  x.max_body = options_.max_body_bytes;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, options_.timeout_seconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options_.stall_seconds);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);

  CURLM* m = multi.get();
  curl_multi_add_handle(m, c);
  {
    std::lock_guard lock(transfer.mutex_);
    transfer.wake_ = m;
  }
  // The wait wakes for the network or for a cancel, whichever comes first.
  CURLcode rc = CURLE_OK;
  for (;;) {
    if (transfer.cancelled()) break;
    int running = 0;
    CURLMcode mc = curl_multi_perform(m, &running);
    if (mc == CURLM_OK && !running) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
        if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
      }
      break;
    }
    if (mc == CURLM_OK) mc = curl_multi_poll(m, nullptr, 0, 1000, nullptr);
    if (mc != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      std::snprintf(error_text, sizeof error_text, "%s", curl_multi_strerror(mc));
      break;
    }
  }
  {
    std::lock_guard lock(transfer.mutex_);
    transfer.wake_ = nullptr;
  }
  // Leaving the multi handle mid-answer closes the connection.
  curl_multi_remove_handle(m, c);

  if (transfer.cancelled()) return fail("the request was cancelled");
  if (x.too_large)
    return fail("response from " + url + " is larger than " + std::to_string(options_.max_body_bytes >> 20) + " MiB");
  if (rc != CURLE_OK)
    return fail("request to " + url + " failed: " + (error_text[0] ? error_text : curl_easy_strerror(rc)));
  if (!x.head_sent) {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &x.head.status);
    send_head(x);
  }
  listener.end({});
}

}  // namespace ostrel::shell
