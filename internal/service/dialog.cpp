/*
 * Passes file dialogs and clipboard text from the service to the host that can show them. The host
 * is shared by all Service objects and has to be set through SetContext first; until then calls
 * fail as not ready. Each dialog method first refuses while a password change is due, then askHost
 * builds the request and returns the host's answer as it is.
 */
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/error.h"
#include "platform/fs.h"
#include "service/frame.h"
#include "service/service.h"

namespace velmora::service {
namespace {

// Set once by the window host's start-up hook. The browser host can unset it again for tests,
// so reads take the lock too; it is held only to copy the pointer.
std::mutex gContextMutex;
std::shared_ptr<platform::HostContext> gContext;

// The returned shared pointer keeps the host alive for the whole call, even if SetContext replaces
// it while a dialog is open.
std::shared_ptr<platform::HostContext> hostContext() {
  std::lock_guard lock(gContextMutex);
  if (!gContext) throw Error("应用尚未就绪");
  return gContext;
}

// An empty folder stays empty, meaning no default was given; a relative one is resolved against
// the process's working directory.
std::string absoluteDirectory(const std::string& dir) {
  if (dir.empty()) return dir;
  std::error_code ec;
  auto absolute = std::filesystem::absolute(platform::pathFromUtf8(dir), ec);
  if (ec) throw Error(ec.message());
  return platform::pathToUtf8(absolute);
}

std::string askHost(platform::DialogKind kind, const model::DialogOptions& options, const char* defaultTitle) {
  auto context = hostContext();
  platform::DialogRequest request;
  request.title = options.title.empty() ? defaultTitle : options.title;
  request.defaultDirectory = absoluteDirectory(options.defaultDir);
  if (kind == platform::DialogKind::SaveFile) request.defaultFilename = options.defaultName;
  if (kind != platform::DialogKind::SelectDirectory) {
    // The host's filter takes the display name first, then the pattern.
    for (const auto& filter : options.filters) request.filters.push_back({filter.name, filter.pattern});
  }
  return context->showDialog(kind, request);
}

}  // namespace

std::string Service::SelectFile(model::DialogOptions options) {
  refuseWhilePasswordMustChange();
  return askHost(platform::DialogKind::OpenFile, options, "选择文件");
}

std::string Service::SaveFile(model::DialogOptions options) {
  refuseWhilePasswordMustChange();
  return askHost(platform::DialogKind::SaveFile, options, "保存文件");
}

std::string Service::SelectDirectory(model::DialogOptions options) {
  refuseWhilePasswordMustChange();
  return askHost(platform::DialogKind::SelectDirectory, options, "选择目录");
}

void Service::SetClipboard(std::string text) {
  refuseWhilePasswordMustChange();
  hostContext()->setClipboardText(text);
}

// A null context is accepted and puts the service back into the not-ready state.
void Service::SetContext(std::shared_ptr<platform::HostContext> context) {
  std::lock_guard lock(gContextMutex);
  gContext = std::move(context);
}

}  // namespace velmora::service
