/*
 * Shows the app's web view in a real window for tests and drives the main loop by hand, since no
 * gtk_main runs here. WebKit answers only through callbacks, so loading and evaluating start an
 * operation and then spin runUntil until a callback has changed a counter or flag. initGtk has to
 * succeed before a harness is built, and everything runs on the main thread.
 */
#include "host/gtk/web_view_harness.h"

#include <gdk/gdkx.h>

#include "host/gtk/asset_scheme.h"

namespace velmora::host::gtk::testing {

bool initGtk() {
  // The static runs the setup once; a failure is remembered too, so later calls return the same
  // answer.
  static const bool ready = [] {
    prepareWebKitProcess();  // as the program does
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return ready;
}

// The condition is checked before the deadline on each round, so one already met returns true even
// with a zero limit.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wake up at least every 10 ms so the deadline is honoured with an idle loop too.
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    // Another event may have ended the iteration before the tick fired; without this, unused ticks
    // would pile up in the context.
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  return true;
}

void runFor(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  // The extra second lets the condition, not the limit, end the wait.
  runUntil([&] { return std::chrono::steady_clock::now() >= until; }, duration + std::chrono::seconds(1));
}

WebViewHarness::WebViewHarness(AssetLookup assets, const bridge::Dispatcher& dispatcher, int width, int height) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, "velmora-test");
  gtk_window_set_default_size(window_, width, height);
  web_ = createAppWebView(std::move(assets), dispatcher);
  g_signal_connect(web_.view, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(web_.view, "load-failed", G_CALLBACK(onLoadFailed), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_.view));
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(web_.view));
}

WebViewHarness::~WebViewHarness() {
  // The transport outlives the window, so calls still running can be waited for after the view is
  // gone.
  destroyWindow();
  web_.transport->waitForCalls();
  // Let answers that were already queued run (they are dropped) before the harness goes.
  runFor(std::chrono::milliseconds(20));
}

unsigned long WebViewHarness::xid() const {
  // Needs the X11 backend and a window not yet destroyed.
  return gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window_)));
}

void WebViewHarness::destroyWindow() {
  if (window_ == nullptr) return;
  web_.transport->close();
  // Handlers go before the widget does, so teardown cannot call back into the harness.
  g_signal_handlers_disconnect_by_data(web_.view, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  window_ = nullptr;
  // The view died with its window; load and evaluate must not be used after this.
  web_.view = nullptr;
}

void WebViewHarness::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<WebViewHarness*>(self)->finishedLoads_++;
}

gboolean WebViewHarness::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) {
  auto* harness = static_cast<WebViewHarness*>(self);
  harness->failedLoads_++;
  harness->lastError_ = error != nullptr ? error->message : "load failed";
  // FALSE leaves WebKit's own failure handling in place.
  return FALSE;
}

bool WebViewHarness::load(const std::string& uri) {
  // Counters are compared with their values at the start, so earlier loads do not count: from 2
  // finished, the wait ends at 3. WebKit reports a failed load as finished too, so waiting on that
  // one counter covers both outcomes, and the failure counter tells them apart.
  const int finished = finishedLoads_;
  const int failed = failedLoads_;
  webkit_web_view_load_uri(web_.view, uri.c_str());
  runUntil([&] { return finishedLoads_ > finished; });
  return finishedLoads_ > finished && failedLoads_ == failed;
}

// Runs the text as the body of an async function, so it needs a return to yield a value and may
// await promises. The result comes back as JSON, so a returned string keeps its quotes.
std::optional<std::string> WebViewHarness::evaluate(const std::string& body) {
  struct Result {
    bool done = false;
    std::optional<std::string> json;
    std::string error;
  } result;
  webkit_web_view_call_async_javascript_function(
      web_.view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        auto* out = static_cast<Result*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async, &error);
        if (value != nullptr) {
          char* json = jsc_value_to_json(value, 0);
          // A value JSON cannot express, such as undefined, becomes null text, which keeps it
          // distinct from the empty optional of a failed script.
          out->json = json != nullptr ? json : "null";
          g_free(json);
          g_object_unref(value);
        } else {
          out->error = error != nullptr ? error->message : "script failed";
          if (error != nullptr) g_error_free(error);
        }
        out->done = true;
      },
      &result);
  if (!runUntil([&] { return result.done; })) {
    lastError_ = "script timed out";
    // The callback still refers to result; keep looping until it has run.
    runUntil([&] { return result.done; }, std::chrono::minutes(5));
    return std::nullopt;
  }
  if (!result.json) lastError_ = result.error;
  return result.json;
}

}  // namespace velmora::host::gtk::testing
