/* Asks the top-level windows with a given title to close, the way a window
 * manager's close button does (WM_DELETE_WINDOW), or reports whether any is
 * still there.
 *   close_window close TITLE   exit 0 when a window was asked, 1 when none
 *   close_window exists TITLE  exit 0 when one is mapped, 1 when none */
#include <stdio.h>
#include <string.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

static int has_title(Display* dpy, Window w, const char* title) {
  XTextProperty prop;
  int match = 0;
  if (XGetWMName(dpy, w, &prop) && prop.value) {
    match = strcmp((const char*)prop.value, title) == 0;
    XFree(prop.value);
  }
  return match;
}

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "close") != 0 && strcmp(argv[1], "exists") != 0)) {
    fprintf(stderr, "usage: %s close|exists TITLE\n", argv[0]);
    return 2;
  }
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "cannot open display\n");
    return 2;
  }
  Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  Atom delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  Window root_return, parent, *children = NULL;
  unsigned int count = 0;
  int found = 0;
  XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &children, &count);
  for (unsigned int i = 0; i < count; i++) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    if (!has_title(dpy, children[i], argv[2])) continue;
    found = 1;
    if (strcmp(argv[1], "close") == 0) {
      XEvent ev;
      memset(&ev, 0, sizeof ev);
      ev.xclient.type = ClientMessage;
      ev.xclient.window = children[i];
      ev.xclient.message_type = protocols;
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = (long)delete_window;
      ev.xclient.data.l[1] = CurrentTime;
      XSendEvent(dpy, children[i], False, NoEventMask, &ev);
    }
  }
  if (children) XFree(children);
  XFlush(dpy);
  XCloseDisplay(dpy);
  return found ? 0 : 1;
}
