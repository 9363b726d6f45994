#pragma once
// What start-up hands the desktop window host. The GTK host (host/gtk) implements
// runWindowHost on Linux; a Windows host implements the same function over its own window
// and web view, so nothing above this line knows which one runs.
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "host/embedded_files.h"
#include "platform/host_context.h"

namespace velmora::bridge {
class Dispatcher;
}

namespace velmora::host {

// Answers the embedded file at a path relative to the folder that holds index.html, or nullptr.
using AssetLookup = std::function<const EmbeddedFile*(std::string_view path)>;

struct WindowOptions {
  std::string title;
  // The window's icon from the icon theme (an installed copy puts it in hicolor); none when the
  // theme has no such icon.
  std::string iconName;
  int width = 0;  // initial size of the window's content
  int height = 0;
  int minWidth = 0;  // the window cannot be made smaller than this
  int minHeight = 0;
  AssetLookup assets;  // served as the root of the page's address space; "/" is index.html
  // The one bound object: every operation of its table is published to the page. It must
  // outlive runWindowHost, which waits for every running call before it returns.
  const bridge::Dispatcher* bound = nullptr;
  // Called once, on a thread of its own, after the window has been created.
  std::function<void(std::shared_ptr<platform::HostContext>)> onStartup;
  // Work that runs beside the window's own start (opening the data). The window and its page
  // are made at once, but the window is shown only when this has finished; when it fails, the
  // window is never shown and runWindowHost throws its exception. None: shown at once.
  std::shared_future<void> ready;
  // The place for work the first screen does not need: called once, on the main thread, after
  // the page's first screen has been drawn (or, should the page never say so, a few seconds
  // after the window was shown). Never called when the run ends before.
  std::function<void()> afterFirstFrame;
};

// Connects to the display, before anything is written, so a start without one says so and
// leaves no file behind. Throws velmora::Error "无法打开图形界面: 没有可用的显示".
void openDisplay();

// Shows a start-up failure in a message box of the desktop and waits until it is closed, so a
// start from the desktop's menu does not fail without a word. Does nothing when openDisplay has
// not succeeded.
void showStartupFailure(const std::string& reason) noexcept;

// Any thread: brings the program's window to the front (raised, focused, restored when
// minimised) once it is shown; before that, and after it has gone, nothing happens.
void presentWindow() noexcept;

// Creates the window, serves the assets, binds the operations and runs until the user has
// closed the window, or SIGTERM or SIGINT has closed it as the user would. Throws velmora::Error with the reason when the host cannot run
// (no display, the web view's process failed).
void runWindowHost(const WindowOptions& options);

}  // namespace velmora::host
