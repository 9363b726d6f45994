#include "app/app.h"

#include "bridge/dispatcher.h"
#include "host/embedded_files.h"
#include "service/auto_backup.h"
#include "service/service.h"

namespace velmora::app {

host::WindowOptions windowOptions(const bridge::Dispatcher& bound) {
  host::WindowOptions options;
  options.title = "墨衡簿";
  options.iconName = "velmora";
  options.width = 1180;
  options.height = 800;
  options.minWidth = 1150;
  options.minHeight = 750;
  options.assets = host::findEmbeddedFile;
  options.bound = &bound;
  options.onStartup = [](std::shared_ptr<platform::HostContext> context) {
    service::Service::SetContext(std::move(context));
    // The window is shown by now; the backup runs on a thread of its own.
    service::startAutomaticBackupIfDue();
  };
  return options;
}

void runWindow() {
  service::Service service;
  const bridge::Dispatcher dispatcher(service);
  host::runWindowHost(windowOptions(dispatcher));
}

}  // namespace velmora::app
