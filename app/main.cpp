// 墨衡簿: the entry point. The program takes no arguments but --help and writes no log; a
// start-up failure ends it with exit status 1, one line with the reason on standard error and,
// when a display is there, the same reason in a message box.
#include <cstring>
#include <exception>
#include <future>
#include <optional>
#include <iostream>
#include <string>

#include "app/app.h"
#include "base/error.h"
#include "host/window_host.h"
#include "platform/app_directory.h"
#include "platform/instance_lock.h"
#include "platform/present_channel.h"
#include "platform/startup_trace.h"
#include "service/auto_backup.h"
#include "service/startup.h"

namespace {

constexpr const char* kUsage =
    "用法: velmora [--help]\n"
    "打开墨衡簿的窗口。数据（velmora.db、attachment、installation.json）保存在程序所在的文件夹；\n"
    "该文件夹不可写时（例如安装在 /usr/bin），保存在 $XDG_DATA_HOME/velmora（默认 ~/.local/share/velmora）。\n";

int failWith(const std::string& reason) {
  std::cerr << reason << '\n';
  velmora::host::showStartupFailure(reason);
  return 1;
}

// Started once the sign-in screen has been drawn: work that screen does not need waits for this
// place, so the first frame is not held back by it. Main thread; long work goes to a thread.
// By now the data is open (the window is shown only then), so the automatic backup can read its
// settings; it runs on a thread of its own.
void afterFirstFrame() { velmora::service::startAutomaticBackupIfDue(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << kUsage;
    return 0;
  }
  if (argc > 1) {
    std::cerr << "未知的参数: " << argv[1] << '\n' << kUsage;
    return 1;
  }
  using velmora::platform::traceStartupStage;
  traceStartupStage("main");
  try {
    // Without a display nothing is written: the data folder is not even chosen yet.
    velmora::host::openDisplay();
    traceStartupStage("display open");
    const std::string dataDir = velmora::platform::dataDirectory();
    // A second copy on the same data would write beside the first: it asks the first to come
    // to the front instead, and says why it cannot start when that fails.
    std::optional<velmora::platform::InstanceLock> held;
    try {
      held.emplace(dataDir);
    } catch (const velmora::platform::InstanceBusy& busy) {
      const std::string whyNot = velmora::platform::askToPresent(dataDir);
      if (whyNot.empty()) return 0;
      return failWith(busy.text() + "（无法切换到它的窗口: " + whyNot + "）");
    }
    const velmora::platform::InstanceLock& lock = *held;
    traceStartupStage("data folder locked");
    // A later start on the same data asks for this window; one that cannot be made (a read-only
    // data folder) only leaves such a start to say why it stopped.
    const velmora::platform::PresentListener presentRequests(dataDir, lock, velmora::host::presentWindow);
    // Settings and the database are read beside the window's and the web view's start; no call
    // reaches the service before they are done. Declared after the lock, so the work has ended
    // (this future's end waits for it) before the lock is given up on any way out.
    const std::shared_future<void> servicesReady = std::async(std::launch::async, [dataDir] {
                                                     velmora::service::startServices(dataDir);
                                                     traceStartupStage("services started");
                                                   }).share();
    velmora::app::runWindow(servicesReady, afterFirstFrame);
    servicesReady.get();
    velmora::service::stopServices();
  } catch (const velmora::Error& e) {
    // The database is left open on purpose: its journal is folded in on the next open.
    return failWith(e.what());
  } catch (const std::exception& e) {
    return failWith(e.what());
  }
  return 0;
}
