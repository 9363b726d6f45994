#include "service/startup.h"

#include "base/installation_settings.h"
#include "database/database.h"
#include "platform/data_swap.h"
#include "platform/fs.h"
#include "service/attachment.h"
#include "service/auto_backup.h"

namespace velmora::service {

void startServices(const std::string& applicationDirectory) {
  const auto dir = platform::pathFromUtf8(applicationDirectory);
  setInstallationSettings(loadInstallationSettings(platform::pathToUtf8(dir / kInstallationSettingsFile)));
  const std::string attachmentRoot = platform::pathToUtf8(dir / "attachment");
  // A restore cut short by a crash or a power cut is undone before the database is opened, so the
  // program starts on the old data set or the new one, never on a mix.
  platform::recoverInterruptedSwap(dir);
  database::Init(platform::pathToUtf8(dir / "velmora.db"), attachmentRoot);
  InitAttachment(attachmentRoot);
}

void stopServices() noexcept {
  // A run in the background reads the database to its end: it stops before the database closes.
  stopAutomaticBackup();
  try {
    database::Close();
  } catch (...) {
    // Nothing is left to do with a failed close at exit; the journal is folded in on the next open.
  }
}

}  // namespace velmora::service
