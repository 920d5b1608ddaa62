#include "context/permission_table.hpp"

#include <utility>

namespace ostrel::context {
namespace {

using nlohmann::json;

struct ServiceOps {
  const char* service;
  std::vector<const char*> ops;
};

// Every operation the page may call, by service. Each gets one grant in
// `migrated`; the exceptions are added below.
const std::vector<ServiceOps>& granted_operations() {
  static const std::vector<ServiceOps> kOps = {
      {"app", {"app_hide", "app_show", "name", "version", "shell_version"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      // Base addresses of outside services (local fakes in automation runs only).
      {"endpoints", {"base_url"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      // Where the media player streams a recording from (loopback, see the shell's media server),
      // whether a dropped file is still there, and forgetting one whose meeting was deleted.
      {"media", {"file_state", "forget", "stream_url"}},
      {"fs", {"copy_file", "exists", "fstat", "lstat", "mkdir", "open", "read", "read_dir", "read_file",
              "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "seek", "stat",
              "unwatch", "watch", "write_file", "write_text_file"}},
      {"http", {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
                        "register_action_types", "register_listener", "remove_active", "request_permission",
                        "show"}},
      {"os", {"arch", "exe_extension", "family", "hostname", "locale", "os_type", "platform", "version"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"shell", {"execute", "open", "spawn", "stdin_write"}},
      // "batch" runs several statements in one transaction so a whole-table
      // rewrite cannot lose rows half way.
      {"sql", {"batch", "close", "execute", "load", "select"}},
      // The credential store has no service of its own in the shell; this one
      // keeps secrets out of plain files.
      {"secrets", {"delete", "get", "has", "set"}},
      {"store", {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload",
                 "reset", "save", "set", "set_aside", "values"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "print", "webview_position", "webview_size"}},
      {"window", {"available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
                  "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
                  "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable",
                  "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
                  "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "request_user_attention",
                  "scale_factor", "set_always_on_top", "set_closable", "set_content_protected", "set_cursor_grab",
                  "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations", "set_focus",
                  "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_maximizable", "set_min_size",
                  "set_minimizable", "set_position", "set_resizable", "set_size", "set_skip_taskbar", "set_title",
                  "show", "start_dragging", "theme", "title", "unmaximize"}},
  };
  return kOps;
}

// Our own permission names: "<service>.<operation>", and "<service>.all"
// for a service's unscoped grant beside a scoped one.
std::string permission_id(const std::string& service, const std::string& op) { return service + "." + op; }

Grant grant(std::string capability, std::string permission, std::optional<int> scope = std::nullopt) {
  return Grant{std::move(capability), std::move(permission), true, {"main"}, scope};
}

json program(const char* name) { return json{{"name", name}, {"sidecar", true}, {"cmd", ""}, {"args", true}}; }

}  // namespace

PermissionTable build_permission_table() {
  PermissionTable t;
  for (const auto& s : granted_operations()) {
    for (const char* op : s.ops) {
      t.commands["plugin:" + std::string(s.service) + "|" + op].push_back(
          grant("migrated", permission_id(s.service, op)));
    }
  }

  // Scoped grants, each beside an unscoped default grant where the service has one.
  t.commands["plugin:shell|execute"] = {grant("migrated", "shell.execute", 1)};
  t.commands["plugin:shell|spawn"] = {grant("migrated", "shell.spawn", 2), grant("migrated", "shell.all")};
  const char* http_ops[] = {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"};
  for (int i = 0; i < 4; ++i) {
    std::string op = http_ops[i];
    t.commands["plugin:http|" + op] = {grant("migrated", permission_id("http", op), 3 + i),
                                       grant("migrated", "http.all")};
  }
  // The desktop capability: the deep-link query and a further web-view window.
  t.commands["plugin:deep-link|get_current"] = {grant("desktop-capability", "deep-link.all"),
                                                grant("desktop-capability", "deep-link.get_current")};
  t.commands["plugin:webview|create_webview_window"] = {grant("desktop-capability", "webview.create_webview_window")};

  // Companion programs. The speech-recognition command-line program is never
  // run by the interface, so it is not offered.
  t.command_scopes[1] = {{program("binaries/ffmpeg"), program("binaries/ffprobe"), program("binaries/sondrel")}, {}};
  t.command_scopes[2] = {{program("binaries/sondrel"), program("binaries/ffmpeg"), program("binaries/ffprobe")}, {}};
  for (int i = 3; i <= 6; ++i) {
    t.command_scopes[i] = {{json{{"url", "https://api.openai.com/*"}}, json{{"url", "https://api.notion.com/*"}}},
                           {}};
  }
  ScopeEntries fs;
  for (const char* p : {"$RESOURCE", "$RESOURCE/**", "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE",
                        "$APPLOG", "$APPCACHE", "$APPCACHE", "$APPCACHE/**", "$APPCONFIG", "$APPLOG", "$APPCACHE",
                        "$RESOURCE"}) {
    fs.allow.push_back(json{{"path", p}});
  }
  t.global_scopes["fs"] = std::move(fs);
  return t;
}

}  // namespace ostrel::context
