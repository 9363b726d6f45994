#include "host/gtk/draw_gate.h"

#include <initializer_list>

namespace velmora::host::gtk {
namespace {

constexpr const char* kGateKey = "velmora-draw-gate";

struct Gate {
  gulong draw = 0, loadChanged = 0, loadFailed = 0, terminated = 0;
};

void open(WebKitWebView* view) {
  auto* gate = static_cast<Gate*>(g_object_get_data(G_OBJECT(view), kGateKey));
  if (gate == nullptr) return;
  for (const gulong handler : {gate->draw, gate->loadChanged, gate->loadFailed, gate->terminated}) {
    g_signal_handler_disconnect(view, handler);
  }
  g_object_set_data(G_OBJECT(view), kGateKey, nullptr);  // frees the gate
  gtk_widget_queue_draw(GTK_WIDGET(view));
}

// Runs before the view's own drawing; TRUE ends the emission, so WebKit's is never reached.
gboolean onDraw(GtkWidget*, cairo_t*, gpointer) { return TRUE; }

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) open(view);
}

gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, gpointer) {
  open(view);
  return FALSE;  // the failure goes on to whoever else handles it
}

void onTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) { open(view); }

}  // namespace

void holdDrawingUntilCommitted(WebKitWebView* view) {
  if (drawingHeld(view)) return;
  auto* gate = new Gate;
  g_object_set_data_full(G_OBJECT(view), kGateKey, gate, [](gpointer data) { delete static_cast<Gate*>(data); });
  gate->draw = g_signal_connect(view, "draw", G_CALLBACK(onDraw), nullptr);
  gate->loadChanged = g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  gate->loadFailed = g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
  gate->terminated = g_signal_connect(view, "web-process-terminated", G_CALLBACK(onTerminated), nullptr);
}

bool drawingHeld(WebKitWebView* view) { return g_object_get_data(G_OBJECT(view), kGateKey) != nullptr; }

}  // namespace velmora::host::gtk
