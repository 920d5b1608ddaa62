// Windows, web views, the web context and navigation rules.
#include <gio/gio.h>

#include "context/asset_table.hpp"
#include "logging/tracing.hpp"
#include "shell/host/app_impl.hpp"
#include "shell/host/close_flush.hpp"
#include "shell/host/file_drop.hpp"

namespace ostrel::shell {
namespace {

constexpr const char* kMessageHandler = "ostrel";

// Trusted input events are noted from a script world of the shell's own:
// the page's script shares the document with it but none of its objects, so
// it can neither post there nor make an event the listener takes for input.
// It listens first, on the window in the capture phase, before any page
// script could stop an event.
constexpr const char* kInputWorld = "ostrel-shell";
constexpr const char* kInputHandler = "ostrelInput";
constexpr const char* kInputWatcher = R"((() => {
  const handler = window.webkit.messageHandlers.ostrelInput;
  const note = (event) => { if (event.isTrusted) handler.postMessage(0); };
  for (const type of ['pointerdown', 'mousedown', 'touchstart', 'keydown']) window.addEventListener(type, note, true);
})();)";

// Each view has its own content manager, so the handler knows which view sent
// the message (the signal itself names no frame or origin).
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* view = static_cast<ViewState*>(data);
  view->app->handle_message(*view, value, reply);
  return TRUE;
}

// A click or key press reached the page: links it opens now are the user's.
void on_user_input(WebKitUserContentManager*, JSCValue*, gpointer data) {
  static_cast<ViewState*>(data)->app->record_user_input();
}

void watch_user_input(ViewState* state) {
  WebKitUserContentManager* manager = state->content_manager.get();
  g_signal_connect(manager, "script-message-received::ostrelInput", G_CALLBACK(on_user_input), state);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kInputHandler, kInputWorld);
  WebKitUserScript* watcher =
      webkit_user_script_new_for_world(kInputWatcher, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kInputWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, watcher);
  webkit_user_script_unref(watcher);
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  auto* view = static_cast<ViewState*>(data);
  if (event == WEBKIT_LOAD_STARTED) view->committed_uri.clear();
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(web_view);
    view->committed_uri = uri ? uri : "";
  }
}

// Opens http and https links in the default browser; nothing else leaves the app.
void open_externally(AppImpl* app, const char* uri) {
  if (!uri) return;
  platform::GCharPtr scheme(g_uri_parse_scheme(uri));
  if (!scheme) return;
  std::string s(scheme.get());
  if (s != "http" && s != "https") return;
  app->open_link_in_browser(uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* app = static_cast<AppImpl*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && app->is_app_uri(uri)) {
    // Sub-frames are kept out by the content-security policy; the main frame stays in the app.
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (webkit_navigation_action_is_user_gesture(action) || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    open_externally(app, uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// One switch of appearance can change several settings at once; they make one
// theme-change event.
void on_theme_changed(GtkSettings*, GParamSpec*, gpointer data) {
  auto* app = static_cast<AppImpl*>(data);
  if (app->theme_change_pending) return;
  app->theme_change_pending = true;
  g_idle_add(
      [](gpointer d) -> gboolean {
        auto* a = static_cast<AppImpl*>(d);
        a->theme_change_pending = false;
        a->fire_window_event(a->context().window.label, WindowEvent{WindowEventKind::ThemeChanged});
        return G_SOURCE_REMOVE;
      },
      app);
}

struct WindowSignalData {
  AppImpl* app;
  std::string label;
};

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* d = static_cast<WindowSignalData*>(data);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
  d->app->fire_window_event(d->label, WindowEvent{WindowEventKind::Resized, w, h});
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* d = static_cast<WindowSignalData*>(data);
  d->app->fire_window_event(d->label, WindowEvent{WindowEventKind::Focused});
  return FALSE;
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* d = static_cast<WindowSignalData*>(data);
  // The page saves its pending changes before the main window goes.
  if (d->label == d->app->context().window.label) {
    Window* w = d->app->window(d->label);
    if (w && hold_close_for_page_flush(GTK_WINDOW(widget), w->view)) return TRUE;
  }
  d->app->fire_window_event(d->label, WindowEvent{WindowEventKind::CloseRequested});
  return FALSE;
}

GdkPixbuf* default_window_icon() {
  auto entry = context::window_icon_entry();
  auto pixels = context::decompress_asset(entry);
  if (!pixels || pixels->size() != 1024u * 1024u * 4u) return nullptr;
  auto* bytes = g_bytes_new(pixels->data(), pixels->size());
  auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 1024, 1024, 1024 * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<AppImpl*>(data)->view_for_automation();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Ostrel");
  webkit_application_info_set_version(info, 0, 0, 5);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

void scheme_app(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<AppImpl*>(data)->handle_app_scheme(request);
}
void scheme_asset(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<AppImpl*>(data)->handle_asset_scheme(request);
}

}  // namespace

void AppImpl::setup_web_context() {
  // Web data lives in the app's own directories, never the browser's; with
  // no home to hold them it is kept in memory only.
  auto* manager = paths_.local_data.empty() || paths_.cache.empty()
                      ? webkit_website_data_manager_new_ephemeral()
                      : webkit_website_data_manager_new("base-data-directory", (paths_.local_data / "webview").c_str(),
                                                        "base-cache-directory", (paths_.cache / "webview").c_str(),
                                                        nullptr);
  // Before any view exists: its first load already keeps to the listed hosts.
  connect_only_to(manager, network_origins_, host_proxy_ ? host_proxy_->uri() : refusing_proxy_uri(refusing_port_));
  web_context_owner_ = platform::GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(manager));
  g_object_unref(manager);
  web_context_ = web_context_owner_.get();
  if (parts_.options.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  webkit_web_context_register_uri_scheme(web_context_, ctx_.app_scheme.c_str(), scheme_app, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, "asset", scheme_asset, this, nullptr);
  auto* security = webkit_web_context_get_security_manager(web_context_);
  for (const char* scheme : {ctx_.app_scheme.c_str(), "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }

  if (GdkPixbuf* icon = default_window_icon()) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  g_signal_connect(gtk_settings_get_default(), "notify::gtk-theme-name", G_CALLBACK(on_theme_changed), this);
  g_signal_connect(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
                   G_CALLBACK(on_theme_changed), this);
}

void AppImpl::open_link_in_browser(const std::string& uri) {
  static const Scope kNoScope;
  for (auto& service : parts_.services) {
    if (service->name() != "shell") continue;
    service->call("open", {{"path", uri}}, CallContext{kNoScope, ctx_.window.label},
                  [](Result<nlohmann::json> opened) {
                    if (!opened)
                      logging::warn("noteloom", "could not open link in the browser", {{"error", opened.error()}});
                  });
    return;
  }
}

Window& AppImpl::create_window(const std::string& label, bool load_page, bool lock_navigation) {
  auto w = std::make_unique<Window>();
  w->label = label;
  const auto& cfg = ctx_.window;
  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window, cfg.title.c_str());
  gtk_window_set_default_size(w->window, cfg.width, cfg.height);
  gtk_window_set_resizable(w->window, cfg.resizable);
  gtk_window_set_deletable(w->window, cfg.closable);
  if (cfg.overlay_title_bar) {
    // Client-side decorations with an empty title bar: the title is set but not
    // drawn, and the page reaches the top edge.
    GtkWidget* empty_bar = gtk_fixed_new();
    gtk_widget_set_no_show_all(empty_bar, TRUE);
    gtk_window_set_titlebar(w->window, empty_bar);
  }
  gtk_window_set_decorated(w->window, cfg.decorations);

  auto state = std::make_unique<ViewState>();
  state->app = this;
  state->window = w.get();
  state->content_manager = platform::GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(state->content_manager.get(),
                                                                          kMessageHandler, nullptr);
  g_signal_connect(state->content_manager.get(), "script-message-with-reply-received::ostrel",
                   G_CALLBACK(on_script_message), state.get());
  watch_user_input(state.get());

  w->overlay = GTK_OVERLAY(gtk_overlay_new());
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         state->content_manager.get(), "is-controlled-by-automation",
                                         parts_.options.automation, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  gtk_container_add(GTK_CONTAINER(w->overlay), GTK_WIDGET(w->view));

  w->titlebar_layer = GTK_FIXED(gtk_fixed_new());
  gtk_widget_set_halign(GTK_WIDGET(w->titlebar_layer), GTK_ALIGN_START);
  gtk_widget_set_valign(GTK_WIDGET(w->titlebar_layer), GTK_ALIGN_START);
  gtk_overlay_add_overlay(w->overlay, GTK_WIDGET(w->titlebar_layer));
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->overlay));

  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), state.get());
  // A view asked to close (by its page or an automation session) takes its window along.
  g_signal_connect_swapped(w->view, "close", G_CALLBACK(gtk_widget_destroy), w->window);
  if (lock_navigation) g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  if (cfg.file_drop && label == ctx_.window.label) attach_file_drop(GTK_WIDGET(w->view), *parts_.events, *parts_.allowances);
  ViewState* view_state = state.get();
  views_.push_back(std::move(state));
  auto* sig = new WindowSignalData{this, label};
  g_signal_connect_data(w->window, "configure-event", G_CALLBACK(on_configure), sig,
                        [](gpointer d, GClosure*) { delete static_cast<WindowSignalData*>(d); },
                        G_CONNECT_DEFAULT);
  g_signal_connect(w->window, "focus-in-event", G_CALLBACK(on_focus_in), sig);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), sig);
  // A destroyed window's widgets are gone: nothing may reach them afterwards.
  g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* v = static_cast<ViewState*>(data);
                     v->committed_uri.clear();
                     v->window->view = nullptr;
                     v->window->overlay = nullptr;
                     v->window->titlebar_layer = nullptr;
                     v->window->window = nullptr;
                   }),
                   view_state);
  if (label == ctx_.window.label) g_signal_connect(w->window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  if (load_page) {
    std::string uri = app_origin_ + "/" + ctx_.window.page;
    webkit_web_view_load_uri(w->view, uri.c_str());
  }
  gtk_widget_show_all(GTK_WIDGET(w->window));
  windows_.push_back(std::move(w));
  return *windows_.back();
}

WebKitWebView* AppImpl::view_for_automation() {
  // The session's first browsing context is the main window; later ones are
  // extra windows that are not `main` and so get no shell service.
  if (!main_view_claimed_) {
    main_view_claimed_ = true;
    if (Window* w = window(ctx_.window.label)) return w->view;
  }
  auto& w = create_window("automation-" + std::to_string(++automation_views_), false, false);
  return w.view;
}

}  // namespace ostrel::shell
