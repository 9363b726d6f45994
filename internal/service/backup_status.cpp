// How backup packages are sealed, for the tools screen's warning.
#include "base/installation_settings.h"
#include "service/frame.h"
#include "service/service.h"

namespace velmora::service {

model::BackupStatus Service::GetBackupStatus() {
  requireAdmin();
  // A file that names the built-in phrase leaves the packages just as open as no file at all.
  return {.builtInPassphrase = installationSettings().backupPassphrase == kBuiltInBackupPassphrase};
}

}  // namespace velmora::service
