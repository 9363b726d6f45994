#pragma once
// The two values each installation may set for itself, in "installation.json" beside the
// executable. A missing file, key or empty value means the built-in default.
#include <string>

namespace velmora {

// The pass phrase that seals backup packages when an installation sets none of its own. Every copy
// of the program knows it, so a package sealed with it is open to anyone who has the program.
inline constexpr const char* kBuiltInBackupPassphrase = "plumvine_archive_seal_v9x4qz";

struct InstallationSettings {
  std::string initialAdminPassword = "tulip4Rx";
  std::string backupPassphrase = kBuiltInBackupPassphrase;
};

inline constexpr const char* kInstallationSettingsFile = "installation.json";

// Reads the settings file at that path. A file that does not exist gives the defaults.
// Throws velmora::Error when the file exists but cannot be read or parsed, is not a JSON
// object, holds a key other than the two ("… 中有未知的设置项 KEY，可用的设置项只有 initialAdminPassword 和
// backupPassphrase"), or a non-text value for one of the two. The text never quotes a value.
InstallationSettings loadInstallationSettings(const std::string& path);

// The settings of this process: set once at start-up, before the database is opened.
const InstallationSettings& installationSettings();
void setInstallationSettings(InstallationSettings settings);

}  // namespace velmora
