// The peer for start-up and memory: a minimal WebKitGTK window that serves the
// same built page from a custom scheme and answers its greet call.
// BASELINE_GREET_WHEN_READY=1 has the page call greet once its first view is
// drawn (the ready mark on <html>); the first greet prints the time since the
// process started, so two pages compare in the same window. A greet that
// carries `page_ms` (the page's clock: time since its navigation began) has it
// printed too: the page's own share, without the process's start.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "process_clock.h"

static const char* root_dir;
static gboolean greeted;

static const char* kGreetWhenReady =
    "new MutationObserver((changes, observer) => {"
    "  if (document.documentElement.dataset.ostrelReady !== 'true') return;"
    "  observer.disconnect();"
    "  window.webkit.messageHandlers.ostrel.postMessage(JSON.stringify({ cmd: 'greet', args: { name: 'ready', page_ms: performance.now() } }));"
    "}).observe(document.documentElement, { attributes: true, attributeFilter: ['data-ostrel-ready'] });";

static const char* mime_of(const char* path) {
  const char* dot = strrchr(path, '.');
  if (!dot) return "application/octet-stream";
  if (!strcmp(dot, ".html")) return "text/html";
  if (!strcmp(dot, ".js")) return "text/javascript";
  if (!strcmp(dot, ".css")) return "text/css";
  if (!strcmp(dot, ".json") || !strcmp(dot, ".map")) return "application/json";
  if (!strcmp(dot, ".png")) return "image/png";
  return "application/octet-stream";
}

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || !strcmp(path, "/")) path = "/index.html";
  char* file = g_build_filename(root_dir, path, NULL);
  gchar* contents = NULL;
  gsize length = 0;
  if (!g_file_get_contents(file, &contents, &length, NULL)) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    g_free(file);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)length, mime_of(path));
  g_object_unref(stream);
  g_free(file);
}

static gboolean on_message(WebKitUserContentManager* m, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  (void)m;
  (void)data;
  char* json = jsc_value_to_json(value, 0);
  if (!greeted && strstr(json, "greet")) {
    greeted = TRUE;
    printf("baseline: greet_ms %.1f\n", now_boot_ms() - process_start_ms());
    // The message is the JSON text as a string, its quotes escaped: the number follows the name.
    const char* page_ms = strstr(json, "page_ms");
    if (page_ms) {
      page_ms += strlen("page_ms");
      printf("baseline: page_ms %.1f\n", strtod(page_ms + strcspn(page_ms, "0123456789"), NULL));
    }
    fflush(stdout);
  }
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value),
                                          strstr(json, "greet") ? "\"Hello from the baseline\"" : "null");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_free(json);
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    g_printerr("usage: baseline_window <built-ui-dir>\n");
    return 2;
  }
  root_dir = argv[1];
  gtk_init(&argc, &argv);
  WebKitWebContext* ctx = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(ctx, "app", serve, NULL, NULL);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sm, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "app");
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ostrel", NULL);
  g_signal_connect(ucm, "script-message-with-reply-received::ostrel", G_CALLBACK(on_message), NULL);
  const char* when_ready = getenv("BASELINE_GREET_WHEN_READY");
  if (when_ready && !strcmp(when_ready, "1")) {
    WebKitUserScript* script =
        webkit_user_script_new(kGreetWhenReady, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
