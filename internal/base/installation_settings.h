#pragma once
// The values each installation may set for itself, in "installation.json" beside the
// executable. A missing file, key or empty value means the built-in default.
#include <string>

namespace velmora {

// The pass phrase that seals backup packages when an installation sets none of its own. Every copy
// of the program knows it, so a package sealed with it is open to anyone who has the program.
inline constexpr const char* kBuiltInBackupPassphrase = "plumvine_archive_seal_v9x4qz";

// How the team server slows and stops the guessing of passwords ("signInThrottle" in the file,
// an object of these keys). Failures are counted per account and per address; each refused
// sign-in doubles the wait before the next one, from delaySeconds up to longestDelaySeconds;
// so many failures in a row lock the account, or the address, for lockMinutes. A count is
// forgotten lockMinutes after its last failure.
struct SignInLimits {
  int delaySeconds = 1;
  int longestDelaySeconds = 30;
  int accountLockFailures = 5;
  int addressLockFailures = 20;
  int lockMinutes = 15;
  bool operator==(const SignInLimits&) const = default;
};

struct InstallationSettings {
  std::string initialAdminPassword = "tulip4Rx";
  std::string backupPassphrase = kBuiltInBackupPassphrase;
  SignInLimits signInThrottle{};
};

inline constexpr const char* kInstallationSettingsFile = "installation.json";

// Reads the settings file at that path. A file that does not exist gives the defaults.
// Throws velmora::Error when the file exists but cannot be read or parsed, is not a JSON
// object, holds a key other than these ("… 中有未知的设置项 KEY，可用的设置项只有 initialAdminPassword、
// backupPassphrase 和 signInThrottle"; inside signInThrottle "… 中有未知的设置项 signInThrottle.KEY，
// 可用的设置项只有 …" naming its five), a non-text value for one of the two texts, or a
// signInThrottle that is no object or holds a value out of its range ("… 中的 signInThrottle.KEY
// 应为 A 到 B 之间的整数"). The text never quotes a value.
InstallationSettings loadInstallationSettings(const std::string& path);

// The settings of this process: set once at start-up, before the database is opened.
const InstallationSettings& installationSettings();
void setInstallationSettings(InstallationSettings settings);

}  // namespace velmora
