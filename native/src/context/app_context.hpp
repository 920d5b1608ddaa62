#pragma once
// The fixed configuration the shell starts with: identity, window, security,
// bundle, URL scheme, embedded assets and permissions. Built once, never reloaded.
#include <string>
#include <vector>

#include "context/permission_table.hpp"
#include "platform/app_dirs.hpp"

namespace ostrel::context {

struct Identity {
  std::string product_name = "Ostrel Productivity";
  std::string version = "0.0.5";
  std::string identifier{platform::kAppIdentifier};
};

struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = "Ostrel";
  int width = 1200;
  int height = 800;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool hidden_title = true;
  bool overlay_title_bar = true;
  bool file_drop = true;
  bool accept_first_mouse = true;
};

struct Security {
  std::string csp;
  // The maker's service address this run may use (empty: the built-in one):
  // the `api-endpoint` setting once start-up has admitted it. Its origin is
  // in the policy until the next start.
  std::string api_endpoint;
  // The outside origins the web view's network layer may connect to; every
  // other host is refused there, also for the loads no policy directive
  // governs (preconnect, prefetch). The shell adds its media server.
  std::vector<std::string> network_origins;
};

struct PackageInfo {
  std::string name = "Ostrel Productivity";
  std::string version = "0.0.5";
  std::string authors = "you";
  std::string description = "A desktop application";
  std::string project_name = "noteloom";
};

struct AppContext {
  Identity identity;
  WindowConfig window;
  Security security;
  PackageInfo package;
  std::string deep_link_scheme = "ostrel";  // activations become "deep-link://new-url"
  std::string app_scheme = "app";  // the page's own secure custom scheme
  PermissionTable permissions;
};

// `api_endpoint`: the admitted `api-endpoint` (empty: the built-in address).
AppContext build_app_context(const std::string& api_endpoint = "");
// Connections and images reach the page's own assets and `service_origins`
// only; media plays from the page's own and in-memory sources (the shell
// admits its media server beside them). `loopback_connections` lets the page
// also reach http://127.0.0.1 on any port: only runs driven by an automation
// session ask for it, so tests can put local stand-ins for outside services
// in place.
std::string build_content_security_policy(const std::vector<std::string>& inline_script_hashes,
                                          const std::vector<std::string>& service_origins,
                                          bool loopback_connections = false);
// The policy of an automation run: the release one plus loopback connections;
// the network layer admits the origins of `stand_in_bases`, the loopback
// fakes the run names, and no other loopback port.
void admit_loopback_connections(AppContext& ctx, const std::vector<std::string>& stand_in_bases = {});

}  // namespace ostrel::context
