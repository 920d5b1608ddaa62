#pragma once
// HTTP requests on the page's behalf, only to addresses the call's scope
// names (url patterns such as "https://api.notion.com/*"). Redirects are not
// followed, so an answer can never come from outside the scope.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/executor.hpp"
#include "shell/contract/service.hpp"
#include "shell/page_services/credential_store.hpp"

namespace ostrel::shell {

struct HttpServiceOptions {
  // Tests talk to a server on 127.0.0.1 over plain HTTP; the app sends
  // only over HTTPS.
  bool allow_plain_http_to_loopback = false;
  // Bases whose addresses are fetched beside the call's scope: the loopback
  // fakes an automation run points outside services at.
  std::vector<std::string> admitted_bases;
  // Services whose key the shell adds itself, so the page never holds it:
  // every request below `base` carries "Authorization: Bearer <the stored
  // secret>" in place of any the page sent (none when nothing is stored).
  struct SignedBase {
    std::string base;
    std::string secret_name;
  };
  std::vector<SignedBase> signed_bases{};
  std::shared_ptr<CredentialStore> credentials{};
  // Bounds of one request, so a hostile or stuck server cannot take the
  // app's memory or hold the request workers: the decoded body's size, the
  // whole request's time, and how long the answer may stall (below one byte
  // a second).
  std::size_t max_body_bytes = 32u << 20;
  long timeout_seconds = 120;
  long stall_seconds = 60;
};

class HttpService final : public Service {
 public:
  explicit HttpService(HttpServiceOptions options = {});
  ~HttpService() override;

  std::string name() const override { return "http"; }
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx,
            Reply reply) override;

 private:
  HttpServiceOptions options_;
  ostrel::Executor workers_;
};

// The URL in normal form (lower-case scheme and host, no user info), or an
// error when it cannot be parsed or carries user info.
ostrel::Result<std::string> normalize_url(const std::string& url);

// True when the normalised `url` is `base` or lies below it.
bool url_is_below_base(const std::string& url, const std::string& base);

// True when the normalised `url` matches an allowed url pattern and no
// denied one.
bool scope_allows_url(const std::vector<nlohmann::json>& allow, const std::vector<nlohmann::json>& deny,
                      const std::string& url);

}  // namespace ostrel::shell
