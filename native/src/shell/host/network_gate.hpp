#pragma once
// The web view's network layer connects only to listed hosts. The page's
// policy does not govern every load (preconnect, prefetch and DNS prefetch
// go out under none of its directives), so every host is handed to a proxy
// on a loopback port, except the listed addresses (the media server, a test
// run's stand-ins). The proxy tunnels exactly the listed names and refuses
// the rest before any lookup; behind a proxy WebKit does no DNS prefetch
// either. The app's own schemes are no network loads and stay as they are.
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace ostrel::shell {

// GLib ignore-host entries, "address:port", for the origins ("scheme://host
// [:port]") whose host is an IP address, with the scheme's default port
// written out (the network layer names the port of every connection). An
// entry for an address matches that address only: a name can never end in
// one. Names are not listed here, since an entry for a name also lets its
// subdomains through. Other texts are left out.
std::vector<std::string> direct_hosts(const std::vector<std::string>& origins);

// "name:port" of the origins whose host is a name, lower-cased and with the
// default port written out: what the proxy lets through.
std::vector<std::string> named_hosts(const std::vector<std::string>& origins);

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

// Where the web view sends the hosts it may not reach when the proxy cannot
// run (listed names then stay unreachable too): the refusing port, or,
// without one, a name that never resolves.
std::string refusing_proxy_uri(const std::optional<RefusingPort>& refusing);

// Lets `manager`'s views connect directly to the addresses among `origins`;
// every other host goes to `proxy_uri`.
void connect_only_to(WebKitWebsiteDataManager* manager, const std::vector<std::string>& origins,
                     const std::string& proxy_uri);

}  // namespace ostrel::shell
