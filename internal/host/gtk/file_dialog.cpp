/*
 * Shows a native file chooser without blocking and passes the chosen path to a callback, or an
 * empty string when nothing was chosen. A heap-allocated session carries the state between
 * signals, and finish, which each ending goes through, deletes it. A save takes a longer path: the
 * default extension is applied, and if the file exists a second dialog asks about replacing it,
 * then either finishes or returns to the chooser.
 */
#include "host/gtk/file_dialog.h"

#include <utility>

#include "host/gtk/file_patterns.h"

namespace velmora::host::gtk {

using platform::DialogRequest;

using platform::DialogKind;
using platform::FileFilter;
namespace {

GtkFileChooserAction actionFor(DialogKind kind) {
  switch (kind) {
    case DialogKind::SaveFile:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    case DialogKind::SelectDirectory:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case DialogKind::OpenFile:
    default:
      return GTK_FILE_CHOOSER_ACTION_OPEN;
  }
}

const char* acceptLabelFor(DialogKind kind) {
  switch (kind) {
    case DialogKind::SaveFile:
      return "保存(_S)";
    case DialogKind::SelectDirectory:
      return "选择(_S)";
    case DialogKind::OpenFile:
    default:
      return "打开(_O)";
  }
}

// Null gives an empty string, which onResponse treats as no choice; a name that cannot be
// converted keeps its original bytes.
std::string toUtf8Path(const char* filename) {
  if (filename == nullptr) return {};
  gchar* utf8 = g_filename_to_utf8(filename, -1, nullptr, nullptr, nullptr);
  std::string out = utf8 != nullptr ? utf8 : filename;
  g_free(utf8);
  return out;
}

// Lives from show to the user's answer; deletes itself once done has been called.
class FileDialogSession {
 public:
  // The request is read only during construction; its filters are copied because onResponse needs
  // them for the extension much later.
  FileDialogSession(GtkWindow* parent, DialogKind kind, const DialogRequest& request,
                    std::function<void(std::string)> done)
      : parent_(parent), kind_(kind), filters_(request.filters), done_(std::move(done)) {
    chooser_ = gtk_file_chooser_native_new(request.title.c_str(), parent, actionFor(kind), acceptLabelFor(kind),
                                           "取消(_C)");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser_), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(chooser_);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_show_hidden(chooser, FALSE);
    gtk_file_chooser_set_create_folders(chooser, FALSE);
    // Replacing a file is asked about here, after the extension has been added.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    // A default directory that does not exist is skipped, leaving the chooser to pick its own
    // starting folder.
    if (!request.defaultDirectory.empty() && g_file_test(request.defaultDirectory.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, request.defaultDirectory.c_str());
    }
    if (kind == DialogKind::SaveFile && !request.defaultFilename.empty()) {
      gtk_file_chooser_set_current_name(chooser, request.defaultFilename.c_str());
    }
    if (kind != DialogKind::SelectDirectory) addFilters(chooser, request.filters);
    g_signal_connect(chooser_, "response", G_CALLBACK(onResponse), this);
    parentDestroyId_ = g_signal_connect(parent_, "destroy", G_CALLBACK(onParentDestroyed), this);
  }

  FileDialogSession(const FileDialogSession&) = delete;
  FileDialogSession& operator=(const FileDialogSession&) = delete;

  void show() { gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser_)); }

 private:
  // Private, so a session cannot live on the stack or be deleted from outside the class.
  ~FileDialogSession() {
    if (parent_ != nullptr) g_signal_handler_disconnect(parent_, parentDestroyId_);
    if (confirm_ != nullptr) gtk_widget_destroy(confirm_);
    // Handlers go first, so nothing the chooser emits while closing can reach a half-destroyed
    // session.
    g_signal_handlers_disconnect_by_data(chooser_, this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser_));
    // Destroying a native dialog does not drop the creator's reference, so it is released
    // separately.
    g_object_unref(chooser_);
  }

  static void addFilters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& filter : filters) {
      GtkFileFilter* gtkFilter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtkFilter, filter.displayName.c_str());
      for (const auto& pattern : splitPatterns(filter.pattern)) {
        gtk_file_filter_add_pattern(gtkFilter, toGtkGlob(pattern).c_str());
      }
      gtk_file_chooser_add_filter(chooser, gtkFilter);  // takes the floating reference
    }
  }

  // The callback is moved out before the session holding it is deleted, and runs last, when both
  // dialogs are gone. Callers must return without touching the session again.
  void finish(std::string path) {
    auto done = std::move(done_);
    delete this;
    done(std::move(path));
  }

  // Losing the parent window counts as a cancel: the callback still runs, with an empty path.
  static void onParentDestroyed(GtkWidget*, gpointer self) {
    auto* session = static_cast<FileDialogSession*>(self);
    session->parent_ = nullptr;  // the handler goes with the window
    session->finish("");
  }

  static void onResponse(GtkNativeDialog* dialog, gint response, gpointer self) {
    auto* session = static_cast<FileDialogSession*>(self);
    if (response != GTK_RESPONSE_ACCEPT) {
      session->finish("");
      return;
    }
    gchar* filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    std::string path = toUtf8Path(filename);
    g_free(filename);
    if (path.empty()) {
      session->finish("");
      return;
    }
    if (session->kind_ != DialogKind::SaveFile) {
      session->finish(std::move(path));
      return;
    }
    // The existence test needs the final name: if "a" becomes "a.txt", it is "a.txt" that may be
    // overwritten.
    path = withDefaultExtension(path, session->filters_);
    if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
      session->askToReplace(std::move(path));
      return;
    }
    session->finish(std::move(path));
  }

  // The answer arrives in a later signal, so the path waits in pendingPath_ until onReplaceAnswer
  // takes it.
  void askToReplace(std::string path) {
    pendingPath_ = std::move(path);
    gchar* name = g_path_get_basename(pendingPath_.c_str());
    confirm_ = gtk_message_dialog_new(parent_, GTK_DIALOG_MODAL,
                                      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "文件“%s”已存在，要替换它吗？", name);
    g_free(name);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(confirm_), "替换后，该文件原有的内容将被覆盖。");
    gtk_dialog_add_buttons(GTK_DIALOG(confirm_), "取消(_C)", GTK_RESPONSE_CANCEL, "替换(_R)", GTK_RESPONSE_ACCEPT,
                           nullptr);
    // Enter falls on cancel, so a stray key press does not overwrite the file.
    gtk_dialog_set_default_response(GTK_DIALOG(confirm_), GTK_RESPONSE_CANCEL);
    gtk_window_set_title(GTK_WINDOW(confirm_), "确认替换");
    g_signal_connect(confirm_, "response", G_CALLBACK(onReplaceAnswer), this);
    gtk_widget_show(confirm_);
  }

  static void onReplaceAnswer(GtkDialog* dialog, gint response, gpointer self) {
    auto* session = static_cast<FileDialogSession*>(self);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Cleared before finish can run, or the destructor would destroy the question a second time.
    session->confirm_ = nullptr;
    std::string path = std::move(session->pendingPath_);
    if (response == GTK_RESPONSE_ACCEPT) {
      session->finish(std::move(path));
      return;
    }
    // Back to the chooser, where the user was, with the full name in place.
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(session->chooser_);
    // For "/home/u/a.txt" the folder is "/home/u" and the name "a.txt".
    gchar* folder = g_path_get_dirname(path.c_str());
    gchar* name = g_path_get_basename(path.c_str());
    gtk_file_chooser_set_current_folder(chooser, folder);
    gtk_file_chooser_set_current_name(chooser, name);
    g_free(folder);
    g_free(name);
    // The chooser hid itself when it responded; its handler is still connected, so the next answer
    // goes through onResponse again.
    session->show();
  }

  GtkWindow* parent_;
  DialogKind kind_;
  std::vector<FileFilter> filters_;
  std::function<void(std::string)> done_;
  GtkFileChooserNative* chooser_ = nullptr;
  // Set only while the replace question is open; the destructor closes it if the parent goes away
  // meanwhile.
  GtkWidget* confirm_ = nullptr;
  std::string pendingPath_;
  gulong parentDestroyId_ = 0;
};

}  // namespace

// The parent must be a live window, since the session connects to its "destroy" signal. Returns
// without waiting for the answer; the session then belongs to itself.
void showFileDialog(GtkWindow* parent, DialogKind kind, const DialogRequest& request,
                    std::function<void(std::string)> done) {
  auto* session = new FileDialogSession(parent, kind, request, std::move(done));
  session->show();
}

}  // namespace velmora::host::gtk
