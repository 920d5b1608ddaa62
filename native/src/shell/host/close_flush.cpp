/*
 * Holds a window's close until the page has run its before-close hook, or until
 * kPageFlushTimeoutMs passes. The stage is kept as object data on the window, and a PendingClose
 * is shared by the script's completion and the timeout. Whichever fires first closes the window,
 * which raises delete-event again. That second call sees kDone and lets the close through.
 */
#include "shell/host/close_flush.hpp"

namespace ostrel::shell {
namespace {

constexpr const char* kStageKey = "ostrel-close-flush";
// A window with no stage data reads as 0, that is kIdle.
enum Stage : int { kIdle = 0, kWaiting = 1, kDone = 2 };

constexpr const char* kFlushScript =
    "const flush = window.__ostrelBeforeClose;"
    "if (typeof flush === 'function') await flush();"
    "return null;";

// Shared by the script's completion and the timeout; the first one closes
// the window, the second frees this.
struct PendingClose {
  GWeakRef window;
  // One share for the script callback and one for the timeout, since each calls finish exactly
  // once.
  int holders = 2;
};

void finish(PendingClose* pending) {
  // A weak reference, so a window destroyed meanwhile is simply skipped.
  if (GtkWindow* window = static_cast<GtkWindow*>(g_weak_ref_get(&pending->window))) {
    // Only the first finish closes; the second finds kDone and only drops its share.
    if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), kStageKey)) == kWaiting) {
      g_object_set_data(G_OBJECT(window), kStageKey, GINT_TO_POINTER(kDone));
      gtk_window_close(window);
    }
    g_object_unref(window);
  }
  if (--pending->holders == 0) {
    g_weak_ref_clear(&pending->window);
    delete pending;
  }
}

void on_flushed(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(value);
  }
  // A page that failed to save has said so itself; the close goes on.
  if (error) g_error_free(error);
  finish(static_cast<PendingClose*>(data));
}

gboolean on_timeout(gpointer data) {
  finish(static_cast<PendingClose*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

bool hold_close_for_page_flush(GtkWindow* window, WebKitWebView* view) {
  const int stage = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), kStageKey));
  // A view with no page loaded has nothing to flush, so the close goes on at once.
  if (stage == kDone || !view || !webkit_web_view_get_uri(view)) return false;
  // A repeated close request while waiting stays held without starting a second flush.
  if (stage == kWaiting) return true;
  g_object_set_data(G_OBJECT(window), kStageKey, GINT_TO_POINTER(kWaiting));
  auto* pending = new PendingClose;
  g_weak_ref_init(&pending->window, window);
  webkit_web_view_call_async_javascript_function(view, kFlushScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_flushed, pending);
  g_timeout_add(kPageFlushTimeoutMs, on_timeout, pending);
  return true;
}

}  // namespace ostrel::shell
