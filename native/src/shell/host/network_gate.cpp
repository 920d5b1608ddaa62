/*
 * Splits the page's allowed origins into IP-address hosts and named hosts, and sets WebKit's proxy
 * to a given URI with only the address hosts exempt from it. authority_of turns each origin into a
 * lower-case "host:port" with the scheme's default port written out; direct_hosts keeps IP
 * literals, which bypass the proxy, and named_hosts keeps names, which must pass through it.
 * RefusingPort binds a loopback port without listening, so a proxy URI naming it has every
 * connection refused.
 */
#include "shell/host/network_gate.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>

#include <glib.h>

#include "platform/os_error.hpp"

namespace ostrel::shell {

namespace {

struct Authority {
  std::string host;  // IPv6 addresses in brackets
  std::string entry;  // "host:port"
};

// The host and "host:port" of an "scheme://host[:port]" origin, lower-cased,
// with the scheme's default port written out; nothing for other texts.
std::optional<Authority> authority_of(const std::string& origin) {
  const auto sep = origin.find("://");
  if (sep == std::string::npos) return std::nullopt;
  std::string scheme = origin.substr(0, sep);
  std::string authority = origin.substr(sep + 3);
  for (auto* text : {&scheme, &authority}) {
    for (char& c : *text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // A path, query, fragment, user info or space anywhere after the scheme rejects the whole
  // origin.
  if (authority.empty() || authority.find_first_of("/?#@ ") != std::string::npos) return std::nullopt;
  // The port follows the last ':' after a bracketed IPv6 address.
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  // "[::1]:8080" has its last ':' after the bracket, so it has a port; in "[::1]" the last ':' is
  // inside the brackets, so an http origin gives host "[::1]" and entry "[::1]:80".
  const bool has_port = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
  // A written port is kept as written; it is not checked to be a number.
  if (has_port) return Authority{authority.substr(0, colon), authority};
  if (scheme == "https") return Authority{authority, authority + ":443"};
  if (scheme == "http") return Authority{authority, authority + ":80"};
  return std::nullopt;
}

bool is_address(const std::string& host) {
  // Brackets are stripped so "[::1]" is checked as "::1".
  const std::string bare = host.size() > 1 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
  return g_hostname_is_ip_address(bare.c_str()) != FALSE;
}

}  // namespace

std::vector<std::string> direct_hosts(const std::vector<std::string>& origins) {
  std::vector<std::string> hosts;
  for (const auto& origin : origins) {
    auto a = authority_of(origin);
    if (a && is_address(a->host)) hosts.push_back(a->entry);
  }
  return hosts;
}

std::vector<std::string> named_hosts(const std::vector<std::string>& origins) {
  std::vector<std::string> hosts;
  for (const auto& origin : origins) {
    auto a = authority_of(origin);
    if (a && !a->host.empty() && !is_address(a->host)) hosts.push_back(a->entry);
  }
  return hosts;
}

Result<RefusingPort> RefusingPort::open() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return platform::os_error("cannot make a socket", errno);
  // No SO_REUSEADDR: nobody else may bind this port while it is held.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname reads the chosen port back.
  address.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return platform::os_error("cannot bind a loopback port", errno);
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return platform::os_error("cannot read the bound port", errno);
  }
  // The port stays held for as long as the RefusingPort owns the socket.
  return RefusingPort(std::move(fd), ntohs(address.sin_port));
}

std::string refusing_proxy_uri(const std::optional<RefusingPort>& refusing) {
  // ".invalid" never resolves, so even then nothing is reached.
  return refusing ? "http://127.0.0.1:" + std::to_string(refusing->port()) : "http://refused.invalid:1";
}

void connect_only_to(WebKitWebsiteDataManager* manager, const std::vector<std::string>& origins,
                     const std::string& proxy_uri) {
  const std::vector<std::string> hosts = direct_hosts(origins);
  std::vector<const char*> ignore;
  // The pointers stay valid because hosts lives until the call returns; WebKit expects the list to
  // end with a null.
  for (const auto& h : hosts) ignore.push_back(h.c_str());
  ignore.push_back(nullptr);
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy_uri.c_str(), ignore.data());
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

}  // namespace ostrel::shell
