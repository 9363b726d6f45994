/*
 * Lets worker threads use GTK by queueing a task on the main loop and sleeping until it is
 * answered. Each call has its own Outcome, which the task fills through finish(); one condition
 * variable wakes the waiting callers, and each checks its own Outcome. close() wakes them too, so
 * a caller does not hang on a window that is gone. The queued tasks hold the context by
 * shared_ptr, so it outlives them.
 */
#include "host/gtk/gtk_host_context.h"

#include <functional>

#include "base/error.h"
#include "host/gtk/file_dialog.h"

namespace velmora::host::gtk {

using platform::DialogRequest;

using platform::DialogKind;

// Shared by the waiting caller and its task: after close() the caller may leave first, and a late
// finish() still has a place to write. Guarded by mutex_.
struct GtkHostContext::Outcome {
  bool done = false;
  std::string answer;
};

namespace {

gboolean runTask(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

// An idle source on the default context, so the task always runs on the thread of the main loop.
void invokeOnMainThread(std::function<void()> task) {
  GSource* source = g_idle_source_new();
  // Idle sources have a lower priority by default and would wait behind other main loop work.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, runTask, new std::function<void()>(std::move(task)),
                        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace

std::shared_ptr<GtkHostContext> GtkHostContext::create(GtkWindow* window) {
  // The constructor is private, out of reach of make_shared; shared_from_this needs a shared_ptr
  // as owner.
  return std::shared_ptr<GtkHostContext>(new GtkHostContext(window));
}

void GtkHostContext::runOnMainThread(const std::shared_ptr<Outcome>& outcome, std::function<void()> work) {
  // Waiting here on the main thread would wait for ourselves.
  if (g_main_context_is_owner(g_main_context_default())) throw Error("不能在界面线程上等待对话框");
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
  }
  invokeOnMainThread(std::move(work));
  std::unique_lock lock(mutex_);
  // Checking the state under the lock covers an answer that came before the wait began.
  changed_.wait(lock, [&] { return outcome->done || closed_; });
}

void GtkHostContext::finish(const std::shared_ptr<Outcome>& outcome, std::string answer) {
  std::lock_guard lock(mutex_);
  outcome->answer = std::move(answer);
  outcome->done = true;
  changed_.notify_all();
}

std::string GtkHostContext::showDialog(DialogKind kind, const DialogRequest& request) {
  // Held until the answer is in, which is what makes dialogs take turns; the clipboard does not
  // take it.
  std::lock_guard turn(dialogTurn_);
  auto outcome = std::make_shared<Outcome>();
  auto self = shared_from_this();
  runOnMainThread(outcome, [self, outcome, kind, request] {
    // close() may have run between queueing and now.
    if (self->window_ == nullptr) {
      self->finish(outcome, "");
      return;
    }
    showFileDialog(self->window_, kind, request,
                   [self, outcome](std::string path) { self->finish(outcome, std::move(path)); });
  });
  std::lock_guard lock(mutex_);
  // Not done means that close() ended the wait.
  return outcome->done ? outcome->answer : std::string();
}

void GtkHostContext::setClipboardText(const std::string& text) {
  auto outcome = std::make_shared<Outcome>();
  auto self = shared_from_this();
  runOnMainThread(outcome, [self, outcome, text] {
    if (self->window_ != nullptr) {
      GtkClipboard* clipboard = gtk_clipboard_get_for_display(gtk_widget_get_display(GTK_WIDGET(self->window_)),
                                                              GDK_SELECTION_CLIPBOARD);
      gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
      // Lets a clipboard manager keep the text after the program has ended.
      gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    }
    self->finish(outcome, "");
  });
}

void GtkHostContext::close() {
  window_ = nullptr;
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

}  // namespace velmora::host::gtk
