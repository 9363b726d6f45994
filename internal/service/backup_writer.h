#pragma once
// The manual backup's package writer without its sign-in check, for the automatic backup, which
// may run before anybody has signed in. Checks, messages and the package are CreateBackup's.
#include <string>

#include "model/backup.h"

namespace velmora::service {

model::BackupResult writeBackupPackage(std::string directory);

}  // namespace velmora::service
