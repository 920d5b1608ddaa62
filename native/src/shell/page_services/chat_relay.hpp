#pragma once
// Chat completions the page asks for, sent by the shell to the chat service
// with the stored key in place of anything the page sent, so the page never
// holds the key. The answer streams back as it arrives (head, body pieces,
// end), and a transfer ends at once when it is cancelled. Bounded like the
// HTTP service's requests, and redirects are not followed.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

struct ChatRelayOptions {
  std::string base = kChatServiceBase;  // an automation run may name a loopback fake
  std::shared_ptr<CredentialStore> credentials{};
  // The page's request body, and the HTTP service's bounds of one answer:
  // its decoded size, its whole time, and how long it may stall.
  std::size_t max_request_bytes = 4u << 20;
  std::size_t max_body_bytes = 32u << 20;
  long timeout_seconds = 120;
  long stall_seconds = 60;
  std::size_t workers = 4;
};

// The answer's status line and headers; framing, connection and cookie
// headers are left out (the body is handed on decoded).
struct RelayHead {
  long status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Told on the relay's worker thread, in order: `head` once (not when the
// request failed before an answer came), `body` for each piece, `end` once:
// an error before a head means no answer; after one, the answer broke off.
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
  void* wake_ = nullptr;  // the running transfer's multi handle, to wake its wait
};

class ChatRelay {
 public:
  explicit ChatRelay(ChatRelayOptions options);
  // Cancels the transfers still running, then joins the workers.
  ~ChatRelay();
  ChatRelay(const ChatRelay&) = delete;
  ChatRelay& operator=(const ChatRelay&) = delete;

  std::size_t max_request_bytes() const { return options_.max_request_bytes; }

  // POSTs `body` (`content_type` as the page sent it, JSON when empty) to
  // the base's chat-completions path on a worker; `listener` hears the rest.
  void send(std::shared_ptr<RelayTransfer> transfer, std::string body, std::string content_type,
            std::shared_ptr<RelayListener> listener);

 private:
  void run(RelayTransfer& transfer, const std::string& body, const std::string& content_type,
           RelayListener& listener) const;

  ChatRelayOptions options_;
  std::mutex live_mutex_;
  std::vector<std::weak_ptr<RelayTransfer>> live_;
  ostrel::Executor workers_;
};

// True for a response header the relay does not hand on.
bool is_withheld_response_header(std::string_view name);

}  // namespace ostrel::shell
