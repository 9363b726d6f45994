#pragma once
// Until the page has drawn its first screen, the web view draws nothing of its own. WebKit's
// drawing of a view that has no frame from its web process yet waits on the main thread, up to
// half a second, for that frame; the web process may need this same thread to go on (the page's
// files are served from it), and then both sit out the whole wait. A window shown before the
// page had painted lost that half second in a good part of the starts. Once the web process has
// sent a frame, drawing never waits again.
#include <webkit2/webkit2.h>

namespace velmora::host::gtk {

// Main thread, before the first load. Held until releaseDrawing, or until a load fails or the
// web process ends (the view then shows what WebKit has).
void holdDrawing(WebKitWebView* view);

// Main thread: the view draws from now on. Does nothing when the drawing is not held.
void releaseDrawing(WebKitWebView* view);

// Whether the view's drawing is held.
bool drawingHeld(WebKitWebView* view);

}  // namespace velmora::host::gtk
