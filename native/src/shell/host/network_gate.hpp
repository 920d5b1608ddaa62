#pragma once
// The web view's network layer connects only to listed hosts. The page's
// policy does not govern every load (preconnect, prefetch and DNS prefetch
// go out under none of its directives), so every other host is handed to a
// proxy on a loopback port that refuses all connections; behind a proxy
// WebKit does no DNS prefetch either. The app's own schemes are no network
// loads and stay as they are.
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace ostrel::shell {

// GLib ignore-host entries for "scheme://host[:port]" origins: "host:port",
// with the scheme's default port written out (the network layer names the
// port of every connection), so no other port of a listed host goes direct.
// A name also covers its subdomains, on that port. Other texts are left out.
std::vector<std::string> direct_hosts(const std::vector<std::string>& origins);

// A TCP port on 127.0.0.1 that is bound and never listened on: every
// connection to it is refused at once, and no other program can take it
// while it is held.
class RefusingPort {
 public:
  static Result<RefusingPort> open();
  int port() const { return port_; }

 private:
  RefusingPort(UniqueFd fd, int port) : fd_(std::move(fd)), port_(port) {}
  UniqueFd fd_;
  int port_ = 0;
};

// Where the web view sends the hosts it may not reach: the refusing port, or,
// without one, a name that never resolves.
std::string refusing_proxy_uri(const std::optional<RefusingPort>& refusing);

// Lets `manager`'s views connect to `origins` only; the rest goes to `proxy_uri`.
void connect_only_to(WebKitWebsiteDataManager* manager, const std::vector<std::string>& origins,
                     const std::string& proxy_uri);

}  // namespace ostrel::shell
