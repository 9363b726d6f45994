// The desktop window host on GTK 3 with WebKit2GTK.
#include "host/window_host.h"

#include <string>
#include <thread>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include "base/error.h"
#include "host/gtk/app_web_view.h"
#include "host/gtk/asset_scheme.h"
#include "host/gtk/gtk_host_context.h"

namespace velmora::host {
namespace {

struct RunState {
  GtkWidget* window = nullptr;  // null once it has been destroyed
  WebKitWebView* view = nullptr;
  std::shared_ptr<gtk::GtkHostContext> context;
  std::string failure;  // set when the run ends for any reason other than the user closing it
};

void onWindowDestroyed(GtkWidget*, gpointer data) {
  auto* state = static_cast<RunState*>(data);
  state->window = nullptr;
  // The view goes with the window; its process ending now is no failure.
  g_signal_handlers_disconnect_by_data(state->view, state);
  state->context->close();
  gtk_main_quit();
}

void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* state = static_cast<RunState*>(data);
  state->failure = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "网页进程内存不足，已退出"
                                                                      : "网页进程意外退出";
  g_signal_handlers_disconnect_by_data(view, state);
  gtk_main_quit();
}

// SIGTERM or SIGINT (a session ending, Ctrl+C in a terminal) close the window as the user
// would, so the run ends the ordinary way: calls finish and the database is closed.
gboolean onStopSignal(gpointer data) {
  auto* state = static_cast<RunState*>(data);
  if (state->window != nullptr) gtk_widget_destroy(state->window);
  return G_SOURCE_CONTINUE;
}

GtkWidget* createWindow(const WindowOptions& options) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  if (!options.iconName.empty()) gtk_window_set_icon_name(GTK_WINDOW(window), options.iconName.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  GdkGeometry limits{};
  limits.min_width = options.minWidth;
  limits.min_height = options.minHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  return window;
}

}  // namespace

void openDisplay() {
  if (gdk_display_get_default() != nullptr) return;
  gtk::prepareWebKitProcess();
  // No arguments are handed to GTK: the program takes only its own.
  if (!gtk_init_check(nullptr, nullptr)) throw Error("无法打开图形界面: 没有可用的显示");
}

void showStartupFailure(const std::string& reason) noexcept {
  if (gdk_display_get_default() == nullptr) return;
  // The button is named here: the desktop's language may not be Chinese, the program's is.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE,
                                          "墨衡簿无法启动");
  gtk_dialog_add_button(GTK_DIALOG(box), "关闭", GTK_RESPONSE_CLOSE);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", reason.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "墨衡簿");
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // Let the destroyed box leave the screen before the process ends.
  while (gtk_events_pending()) gtk_main_iteration();
}

void runWindowHost(const WindowOptions& options) {
  if (options.bound == nullptr) throw Error("窗口没有绑定服务");
  openDisplay();

  RunState state;
  GtkWidget* window = createWindow(options);
  state.window = window;
  state.context = gtk::GtkHostContext::create(GTK_WINDOW(window));

  gtk::AppWebView web = gtk::createAppWebView(options.assets, *options.bound);
  state.view = web.view;
  g_signal_connect(web.view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &state);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web.view));
  g_signal_connect(window, "destroy", G_CALLBACK(onWindowDestroyed), &state);
  const guint termSource = g_unix_signal_add(SIGTERM, onStopSignal, &state);
  const guint intSource = g_unix_signal_add(SIGINT, onStopSignal, &state);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(web.view));

  // The start-up hook runs beside the message loop; until it has, dialogs answer "not ready".
  std::thread startup;
  if (options.onStartup) {
    startup = std::thread([hook = options.onStartup, context = state.context]() noexcept {
      try {
        hook(context);
      } catch (...) {
        // The hook only stores the context; should it fail, dialogs keep answering "not ready".
      }
    });
  }

  webkit_web_view_load_uri(web.view, gtk::kAppStartUri);
  // gtk_main rather than a bare loop: on its way out it hands the clipboard to a manager.
  gtk_main();
  // The state goes with this call: no later signal may reach it.
  for (const guint source : {termSource, intSource}) {
    if (GSource* pending = g_main_context_find_source_by_id(nullptr, source)) g_source_destroy(pending);
  }

  // The window has gone (or the web view failed): answers still to come are dropped, waiting
  // dialogs give up, and every running call finishes before the dispatcher may go away.
  state.context->close();
  web.transport->close();
  web.progress->close();
  if (!state.failure.empty()) {
    g_signal_handlers_disconnect_by_data(window, &state);
    gtk_widget_destroy(window);
  }
  web.transport->waitForCalls();
  if (startup.joinable()) startup.join();

  if (!state.failure.empty()) throw Error(state.failure);
}

}  // namespace velmora::host
