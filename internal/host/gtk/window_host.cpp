// The desktop window host on GTK 3 with WebKit2GTK.
#include "host/window_host.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <signal.h>

#include "base/error.h"
#include "host/gtk/app_web_view.h"
#include "host/gtk/asset_scheme.h"
#include "host/gtk/draw_gate.h"
#include "host/gtk/first_frame.h"
#include "host/gtk/gtk_host_context.h"
#include "host/gtk/helper_preload.h"
#include "platform/startup_trace.h"

namespace velmora::host {
namespace {

// The window presentWindow brings forward: set once it is shown, cleared when it goes. Main
// thread only.
GtkWindow* shownWindow = nullptr;

struct RunState {
  GtkWidget* window = nullptr;  // null once it has been destroyed
  WebKitWebView* view = nullptr;
  std::shared_ptr<gtk::GtkHostContext> context;
  std::string failure;  // set when the run ends for any reason other than the user closing it
  std::exception_ptr startFailure;  // the ready work's failure; the window was never shown
  gtk::FirstFrameWatch* firstFrame = nullptr;
};

// Main thread: the window appears once the work it waits for has finished.
void showWindow(RunState& state) {
  gtk_widget_show_all(state.window);
  shownWindow = GTK_WINDOW(state.window);
  gtk_widget_grab_focus(GTK_WIDGET(state.view));
  platform::traceStartupStage("window shown");
  state.firstFrame->start();
}

// What the thread that waits for the ready work hands the main loop.
struct ReadyNews {
  RunState* state;
  std::exception_ptr failure;
};

bool hasFailed(const std::shared_future<void>& done) {
  try {
    done.get();
    return false;
  } catch (...) {
    return true;
  }
}

gboolean onReady(gpointer data) {
  auto* news = static_cast<ReadyNews*>(data);
  RunState& state = *news->state;
  if (state.window == nullptr) return G_SOURCE_REMOVE;  // closed by a signal meanwhile
  if (news->failure) {
    state.startFailure = news->failure;
    gtk_main_quit();
  } else {
    showWindow(state);
  }
  return G_SOURCE_REMOVE;
}

gboolean onPresentRequest(gpointer) {
  if (shownWindow == nullptr) return G_SOURCE_REMOVE;
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  // Window managers refuse focus to a request without a real time stamp (focus stealing
  // prevention); the server's own time is as fresh as one can be.
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(shownWindow));
  if (gdkWindow != nullptr && GDK_IS_X11_WINDOW(gdkWindow)) time = gdk_x11_get_server_time(gdkWindow);
#endif
  gtk_window_present_with_time(shownWindow, time);
  return G_SOURCE_REMOVE;
}

void onWindowDestroyed(GtkWidget*, gpointer data) {
  auto* state = static_cast<RunState*>(data);
  if (shownWindow == GTK_WINDOW(state->window)) shownWindow = nullptr;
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
  // Here, before the program starts any thread; taken out again once the web view's helper
  // processes have been started (runWindowHost).
  gtk::beginHelperPreload();
  // No arguments are handed to GTK: the program takes only its own.
  if (!gtk_init_check(nullptr, nullptr)) throw Error("无法打开图形界面: 没有可用的显示");
}

void presentWindow() noexcept { g_idle_add(onPresentRequest, nullptr); }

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
  // However the start goes from here, a program started later gets the environment as it was.
  struct PreloadEnd {
    ~PreloadEnd() { gtk::endHelperPreload(); }
  } preloadEnd;

  RunState state;
  GtkWidget* window = createWindow(options);
  state.window = window;
  state.context = gtk::GtkHostContext::create(GTK_WINDOW(window));
  platform::traceStartupStage("window created");

  gtk::AppWebView web = gtk::createAppWebView(options.assets, *options.bound);
  state.view = web.view;
  g_signal_connect(web.view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &state);
  // Drawn only once the page has sent its first frame: see draw_gate.h. The frame may be reported
  // after the view has gone with its window; the weak pointer is then null.
  gtk::holdDrawing(web.view);
  struct ViewWhileAlive {
    WebKitWebView* view;
    explicit ViewWhileAlive(WebKitWebView* v) : view(v) {
      g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    }
    ~ViewWhileAlive() {
      if (view != nullptr) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    }
    ViewWhileAlive(const ViewWhileAlive&) = delete;
    ViewWhileAlive& operator=(const ViewWhileAlive&) = delete;
  } drawnView(web.view);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web.view));
  g_signal_connect(window, "destroy", G_CALLBACK(onWindowDestroyed), &state);
  const guint termSource = g_unix_signal_add(SIGTERM, onStopSignal, &state);
  const guint intSource = g_unix_signal_add(SIGINT, onStopSignal, &state);
  gtk::FirstFrameWatch firstFrame(webkit_web_view_get_user_content_manager(web.view), [&options, &drawnView] {
    if (drawnView.view != nullptr) gtk::releaseDrawing(drawnView.view);
    platform::traceStartupStage("after the first frame");
    if (options.afterFirstFrame) options.afterFirstFrame();
  });
  state.firstFrame = &firstFrame;
  platform::traceStartupStage("web view created");

  // Usually the data is open by now: the window is then shown before the load, which holds the
  // main thread while the web view's processes come up. Otherwise the page loads while the ready
  // work still runs, and the window follows it.
  using namespace std::chrono_literals;
  const bool readyNow =
      !options.ready.valid() ||
      (options.ready.wait_for(0s) == std::future_status::ready && !hasFailed(options.ready));
  if (readyNow) showWindow(state);
  webkit_web_view_load_uri(web.view, gtk::kAppStartUri);
  // Both helper processes have been started by now (the network one with the view, the web one
  // by the load).
  gtk::endHelperPreload();
  platform::traceStartupStage("page load started");

  std::thread readyWaiter;
  std::atomic<guint> readySource{0};
  if (!readyNow) {
    readyWaiter = std::thread([ready = options.ready, &state, &readySource]() noexcept {
      std::exception_ptr failure;
      try {
        ready.get();
      } catch (...) {
        failure = std::current_exception();
      }
      readySource = g_idle_add_full(G_PRIORITY_DEFAULT, onReady, new ReadyNews{&state, failure},
                                    [](gpointer data) { delete static_cast<ReadyNews*>(data); });
    });
  }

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

  // gtk_main rather than a bare loop: on its way out it hands the clipboard to a manager.
  gtk_main();
  shownWindow = nullptr;
  // The state goes with this call: no later signal may reach it.
  if (readyWaiter.joinable()) readyWaiter.join();
  for (const guint source : {termSource, intSource, readySource.load()}) {
    if (source == 0) continue;
    if (GSource* pending = g_main_context_find_source_by_id(nullptr, source)) g_source_destroy(pending);
  }

  // The window has gone (or the web view failed, or the data could not be opened): answers still
  // to come are dropped, waiting dialogs give up, and every running call finishes before the
  // dispatcher may go away.
  state.context->close();
  web.transport->close();
  web.progress->close();
  if (!state.failure.empty() || state.startFailure) {
    g_signal_handlers_disconnect_by_data(window, &state);
    gtk_widget_destroy(window);
  }
  web.transport->waitForCalls();
  if (startup.joinable()) startup.join();

  if (state.startFailure) std::rethrow_exception(state.startFailure);
  if (!state.failure.empty()) throw Error(state.failure);
}

}  // namespace velmora::host
