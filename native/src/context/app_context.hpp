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
  // The `api-endpoint` setting as read at start: its origin is in the policy
  // until the next start.
  std::string api_endpoint;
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

// `api_endpoint_setting`: the settings file's `api-endpoint` (empty: the
// built-in address).
AppContext build_app_context(const std::string& api_endpoint_setting = "");
// Connections and images reach the page's own assets and `service_origins`
// only. `loopback_connections` lets the page also reach http://127.0.0.1 on
// any port: only runs driven by an automation session ask for it, so tests
// can put local stand-ins for outside services in place.
std::string build_content_security_policy(const std::vector<std::string>& inline_script_hashes,
                                          const std::vector<std::string>& service_origins,
                                          bool loopback_connections = false);
// The policy of an automation run: the release one plus loopback connections.
void admit_loopback_connections(AppContext& ctx);

}  // namespace ostrel::context
