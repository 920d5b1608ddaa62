/*
 * Turns GTK drag-and-drop signals on a widget into the page's enter, over, drop and leave events,
 * with one DropState per widget shared by all four handlers. The first motion of a file drag asks
 * for its uri-list, and the enter event is sent only once that data arrives; over events are held
 * back until then. A leave waits on a short timeout, because GTK sends one just before a drop; a
 * drop cancels it, fetches the data again, grants read access to each dropped path and emits the
 * drop. Drags that offer no uri-list are left to the web view.
 */
#include "shell/host/file_drop.hpp"

#include "platform/gobject.hpp"

namespace ostrel::shell {
namespace {

// Owned by the widget's object data and freed with it; every handler gets the same pointer.
struct DropState {
  EventSink* events;
  RuntimeAllowances* allowances;
  bool entered = false;       // a file drag is over the view
  // True from the first motion's data request until that data arrives; over events wait so that
  // enter always reaches the page first.
  bool enter_pending = false; // its paths are on their way
  // Set by on_drop so that the delayed leave does nothing and on_data treats the arriving data as
  // a drop.
  bool dropping = false;
  // Id of the pending leave timeout, 0 when none is pending.
  guint leave_source = 0;
  int x = 0, y = 0;
};

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// True when any target the drag offers is text/uri-list.
bool carries_files(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
  }
  return false;
}

nlohmann::json position(const DropState& s) { return {{"x", s.x}, {"y", s.y}}; }

void cancel_leave(DropState* s) {
  if (s->leave_source) g_source_remove(s->leave_source);
  // Resetting to 0 keeps a later call from removing an id that has already gone.
  s->leave_source = 0;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* s = static_cast<DropState*>(data);
  if (!carries_files(context)) return FALSE;
  // A motion after a leave means the pointer came back in time, so the delayed leave is dropped
  // and the page never sees it.
  cancel_leave(s);
  s->x = x;
  s->y = y;
  // First motion of this drag: the paths are requested now and the enter event is sent from
  // on_data when they arrive.
  if (!s->entered) {
    s->entered = true;
    s->enter_pending = true;
    gtk_drag_get_data(widget, context, uri_list(), time);
  } else if (!s->enter_pending) {
    s->events->emit(kDragOverEvent, {{"position", position(*s)}});
  }
  // Answering copy on every motion keeps the drop accepted for as long as the pointer moves over
  // the view.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

// GTK reports a leave right before every drop, so a leave waits a moment to
// see whether a drop follows.
void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* s = static_cast<DropState*>(data);
  // A leave that follows no file drag is left to the web view.
  if (!s->entered) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  cancel_leave(s);
  // A drop within 50 ms cancels this source; if one has already started, the callback returns
  // without sending a leave.
  s->leave_source = g_timeout_add(
      50,
      [](gpointer d) -> gboolean {
        auto* st = static_cast<DropState*>(d);
        st->leave_source = 0;
        if (st->dropping) return G_SOURCE_REMOVE;
        // Clearing both flags makes the next file motion start a new enter.
        st->entered = st->enter_pending = false;
        st->events->emit(kDragLeaveEvent, nullptr);
        return G_SOURCE_REMOVE;
      },
      s);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* s = static_cast<DropState*>(data);
  if (!carries_files(context)) return FALSE;
  cancel_leave(s);
  s->dropping = true;
  s->x = x;
  s->y = y;
  // The paths are fetched again rather than reused from the enter, and on_data finishes the drop.
  gtk_drag_get_data(widget, context, uri_list(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  auto* s = static_cast<DropState*>(data);
  // Data the web view asked for itself, for a drag this code did not take, goes on to the web
  // view's own handler.
  if (!s->entered && !s->dropping) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> uris;
  // A selection that is not a uri-list gives null here, and the event then carries an empty path
  // list.
  if (gchar** list = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
    g_strfreev(list);
  }
  auto paths = paths_from_uris(uris);
  if (s->dropping) {
    // Dropped files are read (played, probed, imported), never written, and
    // stay readable in later runs: their meetings live on. A dropped folder
    // is readable in this run only.
    for (const auto& p : paths) s->allowances->allow_recorded_file(p);
    s->events->emit(kDragDropEvent, {{"paths", paths}, {"position", position(*s)}});
    gtk_drag_finish(context, TRUE, FALSE, time);
    // All flags are cleared so the next drag begins with an enter.
    s->entered = s->enter_pending = s->dropping = false;
    return;
  }
  // Data arriving after the enter was already sent emits nothing more.
  if (s->enter_pending) {
    s->enter_pending = false;
    s->events->emit(kDragEnterEvent, {{"paths", paths}, {"position", position(*s)}});
  }
}

}  // namespace

std::vector<std::string> paths_from_uris(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    gchar* raw_host = nullptr;
    platform::GCharPtr path(g_filename_from_uri(uri.c_str(), &raw_host, nullptr));
    platform::GCharPtr host(raw_host);
    // A file of another machine is not the local file of the same path.
    bool local = !host || g_ascii_strcasecmp(host.get(), "localhost") == 0;
    if (path && local && g_path_is_absolute(path.get())) paths.emplace_back(path.get());
  }
  return paths;
}

void attach_file_drop(GtkWidget* view, EventSink& events, RuntimeAllowances& allowances) {
  // The destroy notify cancels any pending leave timeout, so its callback never runs on freed
  // state.
  auto* state = new DropState{&events, &allowances};
  g_object_set_data_full(G_OBJECT(view), "ostrel-file-drop", state, [](gpointer p) {
    auto* s = static_cast<DropState*>(p);
    cancel_leave(s);
    delete s;
  });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace ostrel::shell
