/*
 * Shows the dialog service's dialogs with GTK, or answers them from a scripted file, and can ask
 * one question before any main loop exists. A GTK request becomes either a message dialog or a
 * native file chooser. The caller's callback travels in a heap-allocated Pending that the response
 * handler calls and then deletes. The scripted provider answers at once from the next unread entry
 * of a JSON array. ask_before_start spins a private GMainLoop until the callback fires.
 */
#include <fstream>
#include <mutex>
#include <optional>

#include <gtk/gtk.h>

#include "logging/tracing.hpp"
#include "platform/gobject.hpp"
#include "shell/host/dialog_providers.hpp"

namespace ostrel::shell {
namespace {

// Dialogs belong to the window the user is working in.
GtkWindow* active_window() {
  // Walks all toplevels. An active window takes precedence wherever it appears in the list.
  // Failing that, the first visible window with no transient parent is kept. With none, dialogs
  // open unparented.
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    if (gtk_window_is_active(w)) found = w;
    if (!found && gtk_widget_get_visible(GTK_WIDGET(w)) && gtk_window_get_transient_for(w) == nullptr) found = w;
  }
  // Frees only the list: the windows in it carry no reference of their own.
  g_list_free(all);
  return found;
}

struct Pending {
  std::function<void(DialogAnswer)> done;
  std::string kind;
};

// Only OK or Yes counts as accepted; closing the window or Cancel leaves `accepted` false. Pending
// is deleted after `done` returns, so `done` must not keep `p`.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  DialogAnswer a;
  a.accepted = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  p->done(a);
  delete p;
}

// Any response but Accept yields an empty `paths`. Each filename is copied into a std::string
// before its GLib buffer is freed. The unref drops the reference that gtk_file_chooser_native_new
// returned.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  DialogAnswer a;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      a.paths.emplace_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
  }
  g_object_unref(dialog);
  p->done(a);
  delete p;
}

class GtkDialogProvider final : public DialogProvider {
 public:
  // Open and save go to the chooser. Every other kind is a message dialog whose icon follows
  // `level`; unknown levels show as info. "message" gets one button. Any other kind gets two
  // buttons, with defaults No/Yes for "ask" and Cancel/Ok otherwise.
  void show(const DialogRequest& r, std::function<void(DialogAnswer)> done) override {
    auto* pending = new Pending{std::move(done), r.kind};
    if (r.kind == "open" || r.kind == "save") return show_chooser(r, pending);
    GtkMessageType type = r.level == "warning" ? GTK_MESSAGE_WARNING
                          : r.level == "error" ? GTK_MESSAGE_ERROR
                                               : GTK_MESSAGE_INFO;
    // Modal over the active window; with a null parent the dialog stands alone.
    GtkWidget* dialog = gtk_message_dialog_new(active_window(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type, GTK_BUTTONS_NONE, "%s", r.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), r.title.c_str());
    if (r.kind == "message") {
      gtk_dialog_add_button(GTK_DIALOG(dialog), r.ok_label.value_or("Ok").c_str(), GTK_RESPONSE_OK);
    } else {
      const bool ask = r.kind == "ask";
      gtk_dialog_add_button(GTK_DIALOG(dialog), r.cancel_label.value_or(ask ? "No" : "Cancel").c_str(),
                            GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog), r.ok_label.value_or(ask ? "Yes" : "Ok").c_str(), GTK_RESPONSE_OK);
      // A question guards a change: Enter, or a hurried click on the focused button, declines it.
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
    gtk_widget_show_all(dialog);
  }

 private:
  // Save picks the save action; otherwise `directory` picks folder selection, else open. Multiple
  // selection applies only to open. A directory default path sets the folder. For save,
  // "/tmp/x.txt" becomes folder "/tmp" (only if it exists) and name "x.txt". Open selects the file
  // itself.
  static void show_chooser(const DialogRequest& r, Pending* pending) {
    GtkFileChooserAction action = r.kind == "save"   ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : r.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(r.title.c_str(), active_window(), action, nullptr, nullptr);
    auto* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, r.kind == "open" && r.multiple);
    if (r.kind == "save") gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (r.default_path) {
      if (g_file_test(r.default_path->c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(fc, r.default_path->c_str());
      } else if (r.kind == "save") {
        platform::GCharPtr dir(g_path_get_dirname(r.default_path->c_str()));
        platform::GCharPtr base(g_path_get_basename(r.default_path->c_str()));
        if (g_file_test(dir.get(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(fc, dir.get());
        gtk_file_chooser_set_current_name(fc, base.get());
      } else {
        gtk_file_chooser_set_filename(fc, r.default_path->c_str());
      }
    }
    for (const auto& f : r.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      // Each extension becomes a glob, e.g. "png" gives "*.png".
      for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
      gtk_file_chooser_add_filter(fc, filter);  // takes the filter
    }
    g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }
};

// Answers synchronously inside show(). A boolean sets `accepted`, a string gives one path, and an
// array gives its string elements. Anything else, including a missing file or exhausted answers,
// gives an empty answer.
class ScriptedDialogProvider final : public DialogProvider {
 public:
  explicit ScriptedDialogProvider(std::string file) : file_(std::move(file)) {}
  void show(const DialogRequest& r, std::function<void(DialogAnswer)> done) override {
    nlohmann::json next = take();
    DialogAnswer a;
    if (next.is_boolean()) a.accepted = next.get<bool>();
    if (next.is_string()) a.paths.push_back(next.get<std::string>());
    if (next.is_array()) {
      for (const auto& p : next) {
        if (p.is_string()) a.paths.push_back(p.get<std::string>());
      }
    }
    logging::info("noteloom", "scripted dialog answered", {{"kind", r.kind}, {"title", r.title}});
    done(a);
  }

 private:
  // Reads the file anew each time, so a test can change the answers between dialogs.
  nlohmann::json take() {
    std::lock_guard lock(m_);
    std::ifstream in(file_);
    // Parsing does not throw: an unreadable or malformed file yields a discarded value, which is
    // not an array. `used_` advances only when an entry is returned and is not reset if the file
    // changes.
    auto answers = nlohmann::json::parse(in, nullptr, false);
    if (!answers.is_array() || used_ >= answers.size()) return nullptr;
    return answers[used_++];
  }
  std::mutex m_;
  std::string file_;
  std::size_t used_ = 0;
};

}  // namespace

std::unique_ptr<DialogProvider> make_gtk_dialog_provider() { return std::make_unique<GtkDialogProvider>(); }

std::unique_ptr<DialogProvider> make_scripted_dialog_provider(const std::string& file) {
  return std::make_unique<ScriptedDialogProvider>(file);
}

bool ask_before_start(DialogProvider& provider, const DialogRequest& request) {
  // No display to open: the question is treated as declined.
  if (!gtk_init_check(nullptr, nullptr)) return false;
  std::optional<bool> accepted;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The callback both records the answer and stops the loop, which runs on the default context.
  provider.show(request, [&](DialogAnswer answer) {
    accepted = answer.accepted;
    g_main_loop_quit(loop);
  });
  // A scripted answer comes at once, before the loop would run.
  if (!accepted) g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return accepted.value_or(false);
}

}  // namespace ostrel::shell
