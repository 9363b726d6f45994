#pragma once
// What the program's web view refuses: every address outside the page's own origin, new
// windows, downloads, permission requests, its own context menu, zoom by keyboard or wheel,
// the browser's keyboard shortcuts (reload, back, forward, caret browsing) and developer tools.
#include <webkit2/webkit2.h>

namespace velmora::host::gtk {

// Main thread, before the first load.
void guardWebView(WebKitWebView* view);

// True for the key presses the page must not receive as browser shortcuts. Pure: the test
// table of shortcuts runs through it.
bool isBrowserShortcut(guint keyval, GdkModifierType state);

}  // namespace velmora::host::gtk
