// How backup packages are sealed, for the tools screen's warning and the team server's refusal.
#include "base/installation_settings.h"
#include "service/backup_passphrase.h"
#include "service/frame.h"
#include "service/run_mode.h"
#include "service/service.h"

namespace velmora::service {

bool sealsWithBuiltInPassphrase() {
  // A file that names the built-in phrase leaves the packages just as open as no file at all.
  return installationSettings().backupPassphrase == kBuiltInBackupPassphrase;
}

void refuseBuiltInPassphraseOnServer() {
  if (inServerMode() && sealsWithBuiltInPassphrase()) throw Error(std::string(kBuiltInPassphraseOnServer));
}

model::BackupStatus Service::GetBackupStatus() {
  requireAdmin();
  return {.builtInPassphrase = sealsWithBuiltInPassphrase()};
}

}  // namespace velmora::service
