/* Preloaded into the app by end-to-end tests of runs without an automation
 * session: every content manager the app makes gets the script in the file
 * $PLANTED_SCRIPT as a user script of the top frame, run once the document
 * is parsed, as script planted in the page would run. Nothing else changes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

WebKitUserContentManager* webkit_user_content_manager_new(void) {
  WebKitUserContentManager* (*real)(void) =
      (WebKitUserContentManager * (*)(void)) dlsym(RTLD_NEXT, "webkit_user_content_manager_new");
  WebKitUserContentManager* manager = real();
  const char* path = getenv("PLANTED_SCRIPT");
  gchar* source = NULL;
  if (path && g_file_get_contents(path, &source, NULL, NULL)) {
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, NULL, NULL);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    g_free(source);
  }
  return manager;
}
