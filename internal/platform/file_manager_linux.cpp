#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/error.h"
#include "platform/file_manager.h"
#include "platform/fs.h"

namespace velmora::platform {
namespace {

constexpr const char* kService = "org.freedesktop.FileManager1";
constexpr const char* kObject = "/org/freedesktop/FileManager1";
constexpr std::string_view kFailure = "打开文件所在位置失败";
// A file manager started on demand by the bus may take a moment to show its window.
constexpr int kCallTimeoutMs = 10000;

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GVariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Connection = std::unique_ptr<GDBusConnection, GObjectUnref>;
using Text = std::unique_ptr<gchar, GFree>;
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// The session bus named by the environment, or "" when there is none. GIO's own lookup would
// start dbus-launch where no bus runs; a program that only wants to show a folder must not.
std::string sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      Text escaped(g_dbus_address_escape_value(socket.c_str()));
      return std::string("unix:path=") + escaped.get();
    }
  }
  return "";
}

// True when a file manager on the session bus took the request.
bool askFileManager(const std::string& fileUri) {
  const std::string address = sessionBusAddress();
  if (address.empty()) return false;
  GError* raw = nullptr;
  // A connection of our own, closed after the call: the shared one of GIO ends the process when the
  // bus goes away, and the program should outlive a restarted desktop session.
  Connection bus(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw));
  ErrorPtr connectError(raw);
  if (!bus) return false;

  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", fileUri.c_str());
  raw = nullptr;
  std::unique_ptr<GVariant, GVariantUnref> reply(
      g_dbus_connection_call_sync(bus.get(), kService, kObject, kService, "ShowItems",
                                  g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                  kCallTimeoutMs, nullptr, &raw));
  ErrorPtr callError(raw);
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  return reply != nullptr;
}

std::string cause(const GError* error) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) {
    return "没有可以打开文件夹的程序";
  }
  return std::string("系统错误（") + error->message + "）";
}

Text uriOf(const std::filesystem::path& path) {
  GError* raw = nullptr;
  Text uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
  ErrorPtr error(raw);
  if (!uri) throw Error::wrap(kFailure, "路径无法转换为地址");
  return uri;
}

}  // namespace

void showInFileManager(const std::filesystem::path& path) {
  if (askFileManager(uriOf(path).get())) return;

  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = "/";
  const Text folderUri = uriOf(folder);
  GError* raw = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(folderUri.get(), nullptr, &raw);
  ErrorPtr error(raw);
  if (!launched) throw Error::wrap(kFailure, error ? cause(error.get()) : std::string("没有可以打开文件夹的程序"));
}

}  // namespace velmora::platform
