#include "app/app.h"

#include "bridge/dispatcher.h"
#include "host/embedded_files.h"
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
  };
  return options;
}

void runWindow(std::shared_future<void> servicesReady, std::function<void()> afterFirstFrame) {
  service::Service service;
  bridge::Dispatcher dispatcher(service);
  dispatcher.holdCallsUntil(servicesReady);
  host::WindowOptions options = windowOptions(dispatcher);
  options.ready = std::move(servicesReady);
  options.afterFirstFrame = std::move(afterFirstFrame);
  host::runWindowHost(options);
}

}  // namespace velmora::app
