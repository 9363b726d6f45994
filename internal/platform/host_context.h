#pragma once
// What the service needs from a window host: native file dialogs and the clipboard.
// The desktop host implements it with GTK; the browser host with a queue of scripted answers.
#include <string>
#include <vector>

namespace velmora::platform {

enum class DialogKind { OpenFile, SaveFile, SelectDirectory };

struct FileFilter {
  std::string displayName;
  std::string pattern;  // "*.xlsx", several separated by ";"
};

struct DialogRequest {
  std::string title;             // never empty: the caller fills in the default title
  std::string defaultDirectory;  // absolute, or empty for the system's choice
  std::string defaultFilename;   // save dialogs only
  std::vector<FileFilter> filters;  // open and save dialogs only
};

class HostContext {
 public:
  virtual ~HostContext() = default;

  // Shows the dialog modal to the program window and blocks the calling (worker) thread
  // until the user has chosen. Answers the full path chosen, or "" when the user cancelled.
  // Throws velmora::Error with the host's own text when the dialog cannot be shown.
  virtual std::string showDialog(DialogKind kind, const DialogRequest& request) = 0;

  // Puts plain text on the system clipboard. Whether the clipboard took it is not reported.
  virtual void setClipboardText(const std::string& text) = 0;
};

}  // namespace velmora::platform
