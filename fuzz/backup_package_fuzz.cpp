// The backup package reader, as a restore meets a package: the first byte says which layer the
// rest is for. Even: the bytes are the package file itself (magic, nonce, tag). Odd: the bytes
// are the archive inside, sealed here with the right key so that they pass authentication and
// reach the extraction, the database check and the swap. Every input must answer a result or one
// of the restore's messages, and afterwards the program must still answer calls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/error.h"
#include "base/installation_settings.h"
#include "database/database.h"
#include "database/rows.h"
#include "database/sql.h"
#include "fuzz_home.h"
#include "archive/sealed_package.h"
#include "service/frame.h"
#include "service/service.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

model::SysUser adminOf() {
  auto conn = database::connect();
  database::Statement q(conn, "SELECT " + database::selectList<model::SysUser>() + " FROM sys_user WHERE id = 1");
  if (!q.step()) std::abort();
  return database::readRecord<model::SysUser>(q);
}

struct World {
  World() {
    const fs::path& dir = fuzz::scratch();
    setInstallationSettings({});
    data = dir / "data";
    fs::create_directories(data);
    database::Init((data / "velmora.db").string(), (data / "attachment").string());
    admin = adminOf();
  }
  fs::path data;
  model::SysUser admin;
  service::Service svc;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static World world;
  if (size == 0) return 0;
  const fs::path package = fuzz::scratch() / "input.zip";
  const bool sealed = bytes[0] & 1;
  if (sealed) {
    archive::SealedPackageWriter writer(package, archive::packageKey(installationSettings().backupPassphrase));
    writer.write(bytes + 1, size - 1);
    writer.finish();
  } else {
    std::ofstream(package, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes + 1), static_cast<std::streamsize>(size - 1));
  }
  service::SetUser(world.admin);
  try {
    world.svc.RestoreBackup(package.string());
  } catch (const Error& e) {
    if (e.text().empty()) std::abort();
  }
  // Restored or not, the database answers as a ledger (a database of another shape is refused
  // before the swap) and nothing is left staged beside it.
  try {
    auto conn = database::connect();
    database::Statement q(conn, "SELECT COUNT(*) FROM customer");
    q.step();
  } catch (const Error&) {
    std::abort();
  }
  for (const auto& entry : fs::directory_iterator(world.data)) {
    const std::string name = entry.path().filename().string();
    if (name != "velmora.db" && name != "velmora.db-wal" && name != "velmora.db-shm" && name != "attachment" &&
        name != "velmora.db.lock")
      std::abort();
  }
  return 0;
}
