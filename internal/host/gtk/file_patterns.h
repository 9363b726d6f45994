#pragma once
// The file-type filters of a dialog request, turned into what the GTK chooser understands,
// and the extension a save dialog adds to a name typed without one. Pure text work: no GTK.
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_context.h"

namespace velmora::host::gtk {

// The patterns of one filter: split at ";", trimmed, empty ones dropped.
std::vector<std::string> splitPatterns(std::string_view pattern);

// The page gives the system's wildcard form, which ignores case and where "*.*" means every
// file. GTK globs are case-sensitive and "*.*" would need a dot, so "*.xlsx" becomes
// "*.[xX][lL][sS][xX]" and "*.*" becomes "*".
std::string toGtkGlob(std::string_view pattern);

// The first pattern of the first filter less its leading "*" (".xlsx"), or "" when it is no
// plain extension ("*.*", "*", "data*", no filters).
std::string defaultExtension(const std::vector<platform::FileFilter>& filters);

// The path with the default extension added when its file name has no extension of its own:
// "/d/客户清单" with "*.xlsx" gives "/d/客户清单.xlsx"; "/d/a.csv" stays as it is.
std::string withDefaultExtension(const std::string& path, const std::vector<platform::FileFilter>& filters);

}  // namespace velmora::host::gtk
