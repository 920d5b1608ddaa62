#pragma once
// Closing the main window first lets the page save what it holds: the
// page's `window.__ostrelBeforeClose` runs, and the window closes once it
// settles or after two seconds, whichever comes first.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace ostrel::shell {

constexpr guint kPageFlushTimeoutMs = 2000;

// Called from the window's delete-event. True while the close is held for
// the page; false once the page is done (or has no page), so the close goes on.
bool hold_close_for_page_flush(GtkWindow* window, WebKitWebView* view);

}  // namespace ostrel::shell
