#pragma once
// Until its page has committed, the web view draws nothing of its own. WebKit's drawing of a
// view whose web process has not yet sent a frame waits on the main thread (up to half a
// second) for that frame; a web process still starting may itself be waiting for this main
// thread, and then both sit out the whole wait. A window shown that early (the usual case: it
// appears before the load) lost half a second in about half of the starts on a busy machine.
// Once the page has committed, the web process is up and answers at once.
#include <webkit2/webkit2.h>

namespace velmora::host::gtk {

// Main thread, before the first load. The gate opens for good at the first committed load, a
// failed load or the end of the web process, and the view is drawn then.
void holdDrawingUntilCommitted(WebKitWebView* view);

// Whether the gate of a view is still closed (for the tests).
bool drawingHeld(WebKitWebView* view);

}  // namespace velmora::host::gtk
