// Test tool: drags files onto whatever lies at (x, y) of the screen, as a user
// would from a file manager. Usage: drag_source [--hold MS] X Y FILE...
// --hold keeps the files over (x, y) that long before releasing them.
// A small window at the screen's right edge offers the files as a uri-list;
// the pointer is pressed on it, moved to (x, y) and released (XTest).
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <X11/extensions/XTest.h>

static char** uris;

static void on_get(GtkWidget* w, GdkDragContext* c, GtkSelectionData* data, guint info, guint time, gpointer u) {
  (void)w; (void)c; (void)info; (void)time; (void)u;
  gtk_selection_data_set_uris(data, uris);
}

static void pump(int ms) {
  gint64 end = g_get_monotonic_time() + ms * 1000;
  while (g_get_monotonic_time() < end) {
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(2000);
  }
}

static void move_to(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XFlush(d);
  pump(15);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int hold_ms = 0;
  if (argc > 2 && g_strcmp0(argv[1], "--hold") == 0) {
    hold_ms = atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc < 4) return 2;
  int tx = atoi(argv[1]), ty = atoi(argv[2]);
  uris = g_new0(char*, argc - 2);
  for (int i = 3; i < argc; ++i) uris[i - 3] = g_filename_to_uri(argv[i], NULL, NULL);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_default_size(GTK_WINDOW(win), 80, 80);
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  int sx = XDisplayWidth(d, DefaultScreen(d)) - 60, sy = 40;
  gtk_window_move(GTK_WINDOW(win), sx - 40, sy - 40);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(win), box);
  GtkTargetEntry target = {"text/uri-list", 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), NULL);
  gtk_widget_show_all(win);
  pump(500);

  move_to(d, sx, sy);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XFlush(d);
  pump(50);
  for (int i = 1; i <= 30; ++i) move_to(d, sx + (tx - sx) * i / 30, sy + (ty - sy) * i / 30);
  for (int i = 0; i < 10; ++i) move_to(d, tx + (i % 2), ty);
  // Small moves keep the drag alive while it is held.
  for (int waited = 0; waited < hold_ms; waited += 100) {
    move_to(d, tx + (waited / 100) % 2, ty);
    pump(85);
  }
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
  pump(1000);
  return 0;
}
