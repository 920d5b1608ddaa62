/*
 * Relays a page's chat request to the service on one background curl multi loop and streams the
 * answer back to a RelayListener. send hands each request to the lookups executor, where prepare
 * reads the key and rewrites the body. The result is a ready Active transfer, a Refusal the relay
 * answers itself, or a cancel. A ready Active is queued under Loop's mutex and the loop is woken.
 * run_loop adds queued handles to its multi handle, drops cancelled ones and calls finish for each
 * completed one. on_header and on_body share one Exchange per transfer, so the listener hears head
 * once, then body pieces, then end.
 */
#include "shell/page_services/chat_relay.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <variant>

#include "platform/curl.hpp"
#include "platform/utf8.hpp"
#include "shell/page_services/chat_request_body.hpp"
#include "shell/page_services/curl_request.hpp"

namespace ostrel::shell {
namespace {

// Goes through unsigned char so bytes above 127 never reach tolower as negative values; used to
// match header names without regard to case.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// What the callbacks of one transfer share.
struct Exchange {
  RelayListener* listener = nullptr;
  const RelayTransfer* transfer = nullptr;
  // Built up by on_header and moved into the listener by send_head, after which it is left empty.
  RelayHead head;
  // Once true, later header callbacks are trailers and are ignored, and send_head does nothing.
  bool head_sent = false;
  // Decoded body bytes accepted so far; on_body keeps it at or below max_body.
  std::size_t received = 0;
  std::size_t max_body = 0;
  // Set by on_body when a piece would pass max_body; finish checks it before the curl result,
  // because the refused piece makes curl end with a write error.
  bool too_large = false;
};

// Only the first call moves the head out, so on_header, on_body and finish may each call it
// without sending the head twice.
void send_head(Exchange& x) {
  if (x.head_sent) return;
  x.head_sent = true;
  x.listener->head(std::move(x.head));
}

// curl calls this once per header line, including the status line and the closing blank line;
// returning anything other than n would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (x->head_sent) return n;  // trailers
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // For "HTTP/1.1 200 OK" the status becomes 200 and the reason "OK"; for "HTTP/2 200" there is no
  // second space, so the reason stays empty.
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
    // A 1xx head never reaches the listener: its blank line is skipped here, and the next status
    // line resets the head.
    if (x->head.status >= 200) send_head(*x);
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    // Withheld headers are dropped before their value is even read.
    if (is_withheld_response_header(name)) return n;
    std::string value = line.substr(colon + 1);
    // Only leading spaces and tabs are stripped; the line's trailing CR and LF were already
    // removed above.
    value.erase(0, value.find_first_not_of(" \t"));
    x->head.headers.emplace_back(platform::to_utf8_lossy(name), platform::to_utf8_lossy(value));
  }
  return n;
}

// Returning 0 instead of n makes curl stop the transfer; finish then tells a cancel from an
// oversized answer by the transfer's flag or too_large.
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
  // Makes sure the head always reaches the listener before the first body piece.
  send_head(*x);
  x->listener->body(std::string_view(data, n));
  return n;
}

}  // namespace

// Only CURLE_COULDNT_CONNECT consults os_errno: a refused connect gives kRefused, a missing route
// gives kNoNetwork, anything else gives kUnreachable.
const char* unanswered_code(int rc, long os_errno) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return relay_code::kNoNetwork;
    case CURLE_COULDNT_CONNECT:
      if (os_errno == ECONNREFUSED) return relay_code::kRefused;
      if (os_errno == ENETUNREACH || os_errno == EHOSTUNREACH || os_errno == ENETDOWN) return relay_code::kNoNetwork;
      return relay_code::kUnreachable;
    case CURLE_OPERATION_TIMEDOUT: return relay_code::kTimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE: return relay_code::kSecureConnection;
    default: return relay_code::kUnreachable;
  }
}

// Names are lowercased first, so "Content-Length" and "content-length" are both withheld.
bool is_withheld_response_header(std::string_view name) {
  static const char* const withheld[] = {
      "connection", "keep-alive",     "proxy-connection", "transfer-encoding", "te",         "trailer",
      "upgrade",    "content-length", "content-encoding", "set-cookie",        "set-cookie2"};
  const std::string n = lower(name);
  return std::any_of(std::begin(withheld), std::end(withheld), [&](const char* w) { return n == w; });
}

// The flag is set before the lock is taken, so the loop and prepare can see the cancel even when
// wake_ is not set yet. wake_ is assigned by send under this same mutex.
void RelayTransfer::cancel() {
  cancelled_ = true;
  std::lock_guard lock(mutex_);
  if (wake_) wake_();
}

// A transfer from its key's lookup to its end; it stays at one address
// because curl holds pointers into it.
struct ChatRelay::Active {
  std::shared_ptr<RelayTransfer> transfer;
  std::shared_ptr<RelayListener> listener;
  // Kept here because CURLOPT_POSTFIELDS points at this buffer without copying it; the Active must
  // outlive the easy handle's use of it.
  std::string body;
  std::string url;
  platform::CurlSlist headers;
  platform::CurlEasy curl;
  // Its address is given to curl as the write and header data, one reason the Active must not
  // move.
  Exchange x;
  // curl writes its message here on failure; finish falls back to curl_easy_strerror when the
  // first byte is still zero.
  char error_text[CURL_ERROR_SIZE] = {0};
};

struct ChatRelay::Loop {
  std::mutex mutex;
  // Set and cleared by run_loop under the mutex, so wake does nothing before the loop starts or
  // after it ends.
  CURLM* multi = nullptr;  // while the loop runs
  // Once set, queued and running transfers end with a cancel error, and send stops queueing new
  // ones.
  bool stopping = false;
  std::vector<std::unique_ptr<Active>> queued;

  // curl_multi_wakeup makes the loop's curl_multi_poll return at once.
  void wake() {
    std::lock_guard lock(mutex);
    if (multi) curl_multi_wakeup(multi);
  }
};

namespace {

const char* const kCancelled = "the request was cancelled";

// The relay's own answer, for a request the service did not answer.
struct Refusal {
  long status;
  const char* code;
  std::string detail;
};

// For a missing key, the listener gets status 401, a JSON Content-Type, the body
// {"error":{"type":kRelayErrorType,"code":"no-key","message":"no chat key is stored"}} as one
// piece, then a successful end.
void answer_refusal(RelayListener& listener, const Refusal& r) {
  const nlohmann::json body = {
      {"error", {{"type", kRelayErrorType}, {"code", r.code}, {"message", platform::to_utf8_lossy(r.detail)}}}};
  RelayHead head;
  head.status = r.status;
  head.headers.emplace_back("Content-Type", "application/json");
  listener.head(std::move(head));
  listener.body(body.dump());
  listener.end({});
}

// A transfer ready for the loop, the relay's own answer, or a cancel.
using Prepared = std::variant<std::unique_ptr<ChatRelay::Active>, Refusal, Error>;

// Checks run in order: cancel, body shape, credential store, key lookup, key shape. The first
// failure decides the answer, so a malformed body gets 400 even when no key is stored.
Prepared prepare(const ChatRelayOptions& options, std::shared_ptr<RelayTransfer> transfer, std::string body,
                 std::shared_ptr<RelayListener> listener) {
  if (transfer->cancelled()) return make_error(kCancelled);
  auto unstored = unstored_chat_request(std::move(body));
  if (!unstored) return Refusal{400, relay_code::kBadRequest, unstored.error()};
  if (!options.credentials)
    return Refusal{503, relay_code::kKeyring, std::string(kCredentialUnavailable) + ": none configured"};
  // A Result holding an optional: an error means the store could not be read (503), while nullopt
  // or an empty value means no key is stored (401).
  auto key = options.credentials->get(kChatKeyName);
  if (!key) return Refusal{503, relay_code::kKeyring, key.error()};
  // Sent without a key, the request could only be refused.
  if (!*key || (*key)->empty()) return Refusal{401, relay_code::kNoKey, "no chat key is stored"};
  if (has_line_break(**key)) return Refusal{401, relay_code::kBadKey, "the stored key is not a valid header value"};

  auto a = std::make_unique<ChatRelay::Active>();
  // "Expect:" keeps a large body from waiting on a 100 Continue first.
  const bool built = platform::append_header(a->headers, "Content-Type: application/json") &&
                     platform::append_header(a->headers, "Expect:") &&
                     platform::append_header(a->headers, "Authorization: Bearer " + **key);
  // Any failed append_header gives a 502 refusal, and nothing is sent.
  if (!built) return Refusal{502, relay_code::kUnreachable, "cannot build the request headers"};
  a->curl = platform::make_curl_easy();
  if (!a->curl) return Refusal{502, relay_code::kUnreachable, "cannot create an HTTP request"};

  a->transfer = std::move(transfer);
  a->listener = std::move(listener);
  a->body = std::move(*unstored);
  a->url = options.base + kChatCompletionsPath;
  // These point into the Active's own shared_ptrs, so they stay valid for as long as the Active
  // lives.
  a->x.listener = a->listener.get();
  a->x.transfer = a->transfer.get();
  a->x.max_body = options.max_body_bytes;
  CURL* c = a->curl.get();
  curl_easy_setopt(c, CURLOPT_URL, a->url.c_str());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, a->body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(a->body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, a->headers.get());
  set_page_request_bounds(c, options.timeout_seconds, options.stall_seconds);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &a->x);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &a->x);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, a->error_text);
  return a;
}

// Checks run in order: cancel, oversize, curl error, success. A cancel or an oversized answer
// makes curl report a write error, so both are handled before rc is looked at.
void finish(ChatRelay::Active& a, CURLcode rc, std::size_t max_body_bytes) {
  RelayListener& listener = *a.listener;
  if (a.transfer->cancelled()) return listener.end(make_error(kCancelled));
  if (a.x.too_large) {
    send_head(a.x);
    // The shift rounds down to whole MiB: a limit of 32u << 20 reads as "32 MiB".
    return listener.end(
        make_error("response from " + a.url + " is larger than " + std::to_string(max_body_bytes >> 20) + " MiB"));
  }
  if (rc != CURLE_OK) {
    const std::string why =
        "request to " + a.url + " failed: " + (a.error_text[0] ? a.error_text : curl_easy_strerror(rc));
    // Once a head has gone out, the relay can no longer answer in its own form, so the answer just
    // breaks off with an error.
    if (a.x.head_sent) return listener.end(make_error(why));
    long os_errno = 0;
    curl_easy_getinfo(a.curl.get(), CURLINFO_OS_ERRNO, &os_errno);
    const char* code = unanswered_code(rc, os_errno);
    // A timeout gives 504; every other unanswered failure gives 502.
    return answer_refusal(listener, Refusal{code == relay_code::kTimedOut ? 504 : 502, code, why});
  }
  if (!a.x.head_sent) {
    // When no head went out during the transfer, the status is taken from curl before the head is
    // sent.
    curl_easy_getinfo(a.curl.get(), CURLINFO_RESPONSE_CODE, &a.x.head.status);
    send_head(a.x);
  }
  listener.end({});
}

// Runs every transfer on one multi handle, whose connections are kept for
// the next request; a wake-up (a new transfer, a cancel, the end) breaks
// the wait at once.
void run_loop(ChatRelay::Loop& loop, std::size_t max_body_bytes) {
  // If the multi handle cannot be made, stopping is set, so the first pass ends every queued
  // transfer as cancelled and the loop exits.
  platform::CurlMulti multi = platform::make_curl_multi();
  {
    std::lock_guard lock(loop.mutex);
    loop.multi = multi.get();
    if (!multi) loop.stopping = true;
  }
  // Keyed by easy handle so that completion messages from curl_multi_info_read can be matched to
  // their Active.
  std::map<CURL*, std::unique_ptr<ChatRelay::Active>> running;
  for (;;) {
    std::vector<std::unique_ptr<ChatRelay::Active>> incoming;
    bool stopping = false;
    {
      std::lock_guard lock(loop.mutex);
      // The queue is swapped out under the lock, so listener calls and curl work happen without
      // holding the mutex.
      incoming.swap(loop.queued);
      stopping = loop.stopping;
    }
    for (auto& a : incoming) {
      if (stopping) {
        a->listener->end(make_error(kCancelled));
        continue;
      }
      CURL* c = a->curl.get();
      curl_multi_add_handle(multi.get(), c);
      running.emplace(c, std::move(a));
    }
    // Leaving the multi handle mid-answer closes that connection.
    for (auto it = running.begin(); it != running.end();) {
      if (!stopping && !it->second->transfer->cancelled()) {
        ++it;
        continue;
      }
      curl_multi_remove_handle(multi.get(), it->first);
      it->second->listener->end(make_error(kCancelled));
      it = running.erase(it);
    }
    if (stopping) break;
    int still_running = 0;
    // Drives every transfer; on_header and on_body run inside this call, on this thread.
    curl_multi_perform(multi.get(), &still_running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      const CURLcode rc = msg->data.result;
      auto it = running.find(msg->easy_handle);
      if (it == running.end()) continue;
      curl_multi_remove_handle(multi.get(), it->first);
      finish(*it->second, rc, max_body_bytes);
      // Erasing destroys the Active only after its handle has left the multi handle and finish has
      // run.
      running.erase(it);
    }
    // Waits up to one second for socket activity or for a wake, from a new transfer, a cancel or
    // the destructor.
    curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
  }
  // Cleared under the lock before the multi handle is destroyed at the end of scope, so a later
  // wake never touches it.
  std::lock_guard lock(loop.mutex);
  loop.multi = nullptr;
}

}  // namespace

ChatRelay::ChatRelay(ChatRelayOptions options)
    : options_(std::move(options)), loop_(std::make_shared<Loop>()), lookups_("chat-relay", 2) {
  // The thread captures its own shared_ptr to the Loop and a copy of the body limit, not this.
  thread_ = std::thread([loop = loop_, max_body = options_.max_body_bytes] { run_loop(*loop, max_body); });
}

// stopping is set under the mutex, so a lookup task that finishes afterwards ends its listener as
// cancelled instead of queueing. wake then breaks the poll so the loop can see the flag and exit
// before join.
ChatRelay::~ChatRelay() {
  lookups_.shutdown();
  {
    std::lock_guard lock(loop_->mutex);
    loop_->stopping = true;
  }
  loop_->wake();
  thread_.join();
}

void ChatRelay::send(std::shared_ptr<RelayTransfer> transfer, std::string body,
                     std::shared_ptr<RelayListener> listener) {
  {
    std::lock_guard lock(transfer->mutex_);
    // Holds only a weak_ptr, so a transfer that outlives the relay wakes the loop only while the
    // Loop still exists.
    transfer->wake_ = [loop = std::weak_ptr<Loop>(loop_)] {
      if (auto l = loop.lock()) l->wake();
    };
  }
  // The keyring is asked off the loop, which never waits on anything but the network.
  lookups_.spawn(
      [this, transfer = std::move(transfer), body = std::move(body), listener = std::move(listener)]() mutable {
        // The listener is copied, not moved, because this task still needs it after prepare
        // returns.
        Prepared prepared = prepare(options_, std::move(transfer), std::move(body), listener);
        if (auto* cancelled = std::get_if<Error>(&prepared)) return listener->end(std::move(*cancelled));
        if (auto* refusal = std::get_if<Refusal>(&prepared)) return answer_refusal(*listener, *refusal);
        bool queued = false;
        {
          std::lock_guard lock(loop_->mutex);
          if (!loop_->stopping) {
            loop_->queued.push_back(std::move(std::get<std::unique_ptr<Active>>(prepared)));
            queued = true;
          }
        }
        // The relay began stopping while the key was being read, so the transfer ends as
        // cancelled.
        if (!queued) return listener->end(make_error(kCancelled));
        loop_->wake();
      });
}

}  // namespace ostrel::shell
