// The bridge's argument decoding of every operation, through the dispatcher as the hosts call it,
// on a database of its own, signed in as the administrator. An input is "NAME\nARGUMENTS": NAME
// picks the operation (an unknown one is mapped onto the table, so any bytes reach some
// operation), ARGUMENTS is the JSON text the page would send. Every call must answer a reply; a
// crash, a sanitizer report, or an answer that is not JSON fails the target.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/installation_settings.h"
#include "bridge/dispatcher.h"
#include "database/database.h"
#include "database/rows.h"
#include "database/sql.h"
#include "fuzz_home.h"
#include "service/attachment_path.h"
#include "service/frame.h"
#include "service/service.h"

namespace {

using namespace velmora;
using nlohmann::json;

// Answers every dialog with a cancel and remembers nothing, so a long run stays flat.
class QuietHost : public platform::HostContext {
 public:
  std::string showDialog(platform::DialogKind, const platform::DialogRequest&) override { return ""; }
  void setClipboardText(const std::string&) override {}
};

struct World {
  World() {
    const auto& dir = fuzz::scratch();
    setInstallationSettings({});
    database::Init((dir / "velmora.db").string(), (dir / "attachment").string());
    service::Service::SetContext(std::make_shared<QuietHost>());
    auto conn = database::connect();
    database::Statement q(conn, "SELECT " + database::selectList<model::SysUser>() + " FROM sys_user WHERE id = 1");
    if (!q.step()) std::abort();
    admin = database::readRecord<model::SysUser>(q);
    names = dispatcher.names();
  }
  service::Service svc;
  bridge::Dispatcher dispatcher{svc};
  model::SysUser admin;
  std::vector<std::string> names;
};

// A path argument that could reach outside the scratch directory (absolute, climbing, or through a
// home directory) is not run: the target is about decoding, and a fuzzer must not write backups or
// copies anywhere on the machine. Relative names land in the scratch directory.
bool leavesScratch(const json& value) {
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    return s.find('/') != std::string::npos || s.find("..") != std::string::npos ||
           s.find('~') != std::string::npos || s.find('\\') != std::string::npos;
  }
  if (value.is_array() || value.is_object()) {
    for (const auto& item : value) {
      if (leavesScratch(item)) return true;
    }
  }
  return false;
}

bool takesPaths(std::string_view name) {
  for (std::string_view op : {"CreateBackup", "RestoreBackup", "SaveAttachmentAs", "UploadProjectAttachment",
                              "UploadCustomerAttachment", "OpenAttachment"})
    if (name == op) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  std::string name(input.substr(0, newline));
  const std::string_view args = newline == std::string_view::npos ? std::string_view("[]") : input.substr(newline + 1);
  if (!world.dispatcher.has(name)) {
    std::size_t h = 0;
    for (unsigned char c : name) h = h * 131 + c;
    name = world.names[h % world.names.size()];
  }
  if (takesPaths(name)) {
    const json parsed = json::parse(args, nullptr, false);
    if (!parsed.is_discarded() && leavesScratch(parsed)) return 0;
    // An attachment that is really there would be shown in a file manager: decoded, then skipped.
    if (name == "OpenAttachment" && parsed.is_array() && parsed.size() == 1 && parsed[0].is_string()) {
      try {
        service::resolveAttachmentPath(parsed[0].get<std::string>());
        return 0;
      } catch (...) {
      }
    }
  }
  // Signed in for every call: a Logout or a restore before must not leave the rest refused.
  service::SetUser(world.admin);
  const bridge::Reply reply = world.dispatcher.call(name, args);
  if (reply.ok) {
    if (json::parse(reply.value, nullptr, false).is_discarded()) std::abort();
  } else if (reply.error.empty()) {
    std::abort();  // every refusal says why
  }
  return 0;
}
