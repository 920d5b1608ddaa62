#pragma once
// Chat completions the page asks for, sent by the shell to the chat service
// with the stored key in place of anything the page sent, so the page never
// holds the key, and with storing at the service off. They go to the one
// address the relay was made with (the chat service, or an automation run's
// loopback stand-in), never elsewhere: redirects are not followed. The
// answer streams back as it arrives (head, body pieces, end), and a transfer
// ends at once when it is cancelled. Bounded like the HTTP service's requests.
//
// When the service gives no answer (no key to send, no connection, a body
// that is not a chat request), the relay answers itself, in its own form: a
// status and the JSON body {"error":{"type":"ostrel_relay","code":<code>,
// "message":<the reason in full>}}, so the page can tell the cases apart.
//
// Every transfer runs on one thread of the relay's own, so the connections
// to the chat service are kept and used again, as the page's own fetch did.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "core/executor.hpp"
#include "shell/page_services/credential_store.hpp"

namespace ostrel::shell {

// The chat key's name in the credential store.
inline constexpr const char* kChatKeyName = "api-key";
// The chat service's base, and the one path below it the relay sends to.
inline constexpr const char* kChatServiceBase = "https://api.openai.com/v1";
inline constexpr const char* kChatCompletionsPath = "/chat/completions";

// The `type` of the relay's own answers, and their codes.
inline constexpr const char* kRelayErrorType = "ostrel_relay";
namespace relay_code {
inline constexpr const char* kNoKey = "no-key";            // 401: no key stored, nor typed this run
inline constexpr const char* kBadKey = "bad-key";          // 401: the key cannot go in a header
inline constexpr const char* kKeyring = "keyring";         // 503: the keyring cannot be read, no key this run
inline constexpr const char* kBadRequest = "bad-request";  // 400: not one JSON object
inline constexpr const char* kNoNetwork = "no-network";    // 502: no name lookup or no route
inline constexpr const char* kRefused = "refused";         // 502: the connection was refused
inline constexpr const char* kTimedOut = "timed-out";      // 504
inline constexpr const char* kSecureConnection = "secure-connection";  // 502: TLS failed
inline constexpr const char* kUnreachable = "unreachable";             // 502: any other way of getting no answer
}  // namespace relay_code

// The code for a transfer that ended with `rc` before an answer came;
// `os_errno` is the connect's system error, when there was one.
const char* unanswered_code(int rc, long os_errno);

struct ChatRelayOptions {
  std::string base = kChatServiceBase;  // an automation run may name a loopback fake
  std::shared_ptr<CredentialStore> credentials{};
  // The page's request body, and the HTTP service's bounds of one answer:
  // its decoded size, its whole time, and how long it may stall.
  std::size_t max_request_bytes = 4u << 20;
  std::size_t max_body_bytes = 32u << 20;
  long timeout_seconds = 120;
  long stall_seconds = 60;
};

// The answer's status line and headers; framing, connection and cookie
// headers are left out (the body is handed on decoded).
struct RelayHead {
  long status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Told on the relay's threads, in order: `head` once (the service's, or the
// relay's own answer), `body` for each piece, `end` once: an error before a
// head means the transfer was cancelled; after one, the answer broke off.
class RelayListener {
 public:
  virtual ~RelayListener() = default;
  virtual void head(RelayHead head) = 0;
  virtual void body(std::string_view bytes) = 0;
  virtual void end(Result<void> outcome) = 0;
};

// One request's cancel switch, shared by whoever may give up on it.
class RelayTransfer {
 public:
  // From any thread: the upstream request ends at once (its connection closes).
  void cancel();
  bool cancelled() const { return cancelled_; }

 private:
  friend class ChatRelay;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::function<void()> wake_;  // wakes the relay's thread to see the cancel
};

class ChatRelay {
 public:
  explicit ChatRelay(ChatRelayOptions options);
  // Ends the transfers still running, then the relay's threads.
  ~ChatRelay();
  ChatRelay(const ChatRelay&) = delete;
  ChatRelay& operator=(const ChatRelay&) = delete;

  std::size_t max_request_bytes() const { return options_.max_request_bytes; }

  // POSTs `body` as JSON to the base's chat-completions path; `listener`
  // hears the rest.
  void send(std::shared_ptr<RelayTransfer> transfer, std::string body, std::shared_ptr<RelayListener> listener);

  struct Loop;
  struct Active;

 private:
  ChatRelayOptions options_;
  std::shared_ptr<Loop> loop_;
  std::thread thread_;
  ostrel::Executor lookups_;  // the keyring's answer is waited for here, never on the loop
};

// True for a response header the relay does not hand on.
bool is_withheld_response_header(std::string_view name);

}  // namespace ostrel::shell
