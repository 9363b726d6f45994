#pragma once
// One file or folder chooser, modal to the program window. Main thread only.
#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "platform/host_context.h"

namespace velmora::host::gtk {

// Shows the chooser for the request and calls done exactly once, on the main thread, with the
// chosen full path or "" when the user cancelled (or the window went away meanwhile).
// A save dialog adds the first filter's extension to a name typed without one and then asks
// before an existing file is replaced; answering no goes back to the chooser.
// Hidden files are not shown and no folder can be created from the chooser.
void showFileDialog(GtkWindow* parent, platform::DialogKind kind, const platform::DialogRequest& request,
                    std::function<void(std::string path)> done);

}  // namespace velmora::host::gtk
