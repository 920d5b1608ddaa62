#pragma once
// The web view's only way to hosts listed by name. GLib's list of hosts that
// bypass the proxy matches every subdomain of a name, and a made-up
// subdomain is enough to carry data out in a name lookup or a TLS hello. So
// names are not listed there: every load to a name comes to this loopback
// proxy, which tunnels exactly the listed "name:port" and answers anything
// else with 403 before any lookup. It runs on a thread of its own.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

#include "base/result.hpp"

namespace ostrel::shell {

// Where a listed host is reached; the default looks the name up. Called on
// the proxy's thread, for listed hosts only; answers a new reference.
using UpstreamAddress = std::function<GSocketConnectable*(const std::string& host, guint16 port)>;

// The "host:port" the first line of a proxy request asks for, the host in
// lower case: "CONNECT host:port HTTP/1.1", or "GET http://host[:port]/...
// HTTP/1.1" (port 80 when none is given). IPv6 hosts keep their brackets.
// Nothing for other forms, user info, or a port out of range.
std::optional<std::string> requested_authority(std::string_view request_line);

// A plain request as an origin server takes it from a proxy: the first line
// in origin form ("GET /path?q HTTP/1.1"), its own connection headers left
// out and "Connection: close" added, so the connection carries this one
// request and the next one is read afresh. `head` is the request up to and
// with its blank line; nothing for a head that is not an absolute-form request.
std::optional<std::string> origin_form_head(std::string_view head);

class ExactHostProxy {
 public:
  // Listens on 127.0.0.1, on a port the system picks. `listed` holds
  // "host:port" entries as requested_authority() writes them.
  static Result<std::unique_ptr<ExactHostProxy>> start(std::vector<std::string> listed,
                                                       UpstreamAddress upstream = {});
  ~ExactHostProxy();
  ExactHostProxy(const ExactHostProxy&) = delete;
  ExactHostProxy& operator=(const ExactHostProxy&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>", as the web view's proxy setting names it.
  std::string uri() const;

  struct Running;

 private:
  explicit ExactHostProxy(std::unique_ptr<Running> running);
  std::unique_ptr<Running> running_;
};

}  // namespace ostrel::shell
