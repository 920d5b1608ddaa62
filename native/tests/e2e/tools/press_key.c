/* Presses a key in the window with a given title, as the keyboard would: the
 * window takes the focus, then the key goes down and up through XTest.
 *   press_key TITLE KEYSYM   exit 0 when pressed, 1 when no such window */
#include <stdio.h>
#include <string.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

static Window find_titled(Display* dpy, Window w, const char* title) {
  XTextProperty prop;
  if (XGetWMName(dpy, w, &prop) && prop.value) {
    int match = strcmp((const char*)prop.value, title) == 0;
    XFree(prop.value);
    XWindowAttributes attrs;
    if (match && XGetWindowAttributes(dpy, w, &attrs) && attrs.map_state == IsViewable) return w;
  }
  Window root_return, parent, *children = NULL;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(dpy, w, &root_return, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; i++) found = find_titled(dpy, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s TITLE KEYSYM\n", argv[0]);
    return 2;
  }
  KeySym key = XStringToKeysym(argv[2]);
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy || key == NoSymbol) {
    fprintf(stderr, "cannot open display or unknown key\n");
    return 2;
  }
  Window w = find_titled(dpy, DefaultRootWindow(dpy), argv[1]);
  if (!w) {
    XCloseDisplay(dpy);
    return 1;
  }
  XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
  XSync(dpy, False);
  KeyCode code = XKeysymToKeycode(dpy, key);
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return 0;
}
