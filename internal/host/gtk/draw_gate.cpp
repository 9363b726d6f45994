/*
 * Holds a web view's drawing with a "draw" handler that ends the emission, and keeps the ids of
 * its three handlers in a Gate attached to the view as object data. The presence of that data is
 * the whole held state, so a repeated hold or release changes nothing.
 */
#include "host/gtk/draw_gate.h"

#include <initializer_list>

namespace velmora::host::gtk {
namespace {

constexpr const char* kGateKey = "velmora-draw-gate";

struct Gate {
  gulong draw = 0, loadFailed = 0, terminated = 0;
};

// Runs before the view's own drawing; TRUE ends the emission, so WebKit's is never reached.
gboolean onDraw(GtkWidget*, cairo_t*, gpointer) { return TRUE; }

gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, gpointer) {
  releaseDrawing(view);
  return FALSE;  // the failure goes on to whoever else handles it
}

void onTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) { releaseDrawing(view); }

}  // namespace

void holdDrawing(WebKitWebView* view) {
  if (drawingHeld(view)) return;
  auto* gate = new Gate;
  g_object_set_data_full(G_OBJECT(view), kGateKey, gate, [](gpointer data) { delete static_cast<Gate*>(data); });
  gate->draw = g_signal_connect(view, "draw", G_CALLBACK(onDraw), nullptr);
  gate->loadFailed = g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
  gate->terminated = g_signal_connect(view, "web-process-terminated", G_CALLBACK(onTerminated), nullptr);
}

void releaseDrawing(WebKitWebView* view) {
  auto* gate = static_cast<Gate*>(g_object_get_data(G_OBJECT(view), kGateKey));
  if (gate == nullptr) return;
  // This can run from inside onLoadFailed or onTerminated; GObject lets a handler be disconnected
  // while it runs. The ids must be read before the next call deletes the gate.
  for (const gulong handler : {gate->draw, gate->loadFailed, gate->terminated}) g_signal_handler_disconnect(view, handler);
  g_object_set_data(G_OBJECT(view), kGateKey, nullptr);  // frees the gate
  // Draws ended by onDraw painted nothing, so a new one is requested.
  gtk_widget_queue_draw(GTK_WIDGET(view));
}

bool drawingHeld(WebKitWebView* view) { return g_object_get_data(G_OBJECT(view), kGateKey) != nullptr; }

}  // namespace velmora::host::gtk
