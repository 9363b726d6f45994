/*
 * Checks who may ask GetBackupStatus and what it answers. Each table row sets the installation
 * settings and the signed-in user, calls the service, then compares the error text and, where none
 * is expected, the flag. Settings and user both live outside the Service object, so a scope object
 * puts the settings back and the test clears the user at its end.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/installation_settings.h"
#include "service/frame.h"
#include "service/service.h"
#include "testing/error_of.h"

namespace velmora::service {
namespace {

using velmora::testing::errorOf;

model::SysUser account(std::string role) {
  model::SysUser user;
  user.id = role == "admin" ? 1 : 2;
  user.username = role == "admin" ? "admin" : "lisi";
  // Moved last, because the lines above still compare role.
  user.role = std::move(role);
  return user;
}

// Puts the process's settings back however the test ends: other tests rely on the defaults.
class SettingsRestorer {
 public:
  SettingsRestorer() : saved_(installationSettings()) {}
  ~SettingsRestorer() { setInstallationSettings(saved_); }

 private:
  InstallationSettings saved_;
};

TEST(BackupStatus, OnlyAnAdministratorLearnsWhetherThePassPhraseIsTheBuiltInOne) {
  SettingsRestorer restorer;
  struct Case {
    const char* what;
    std::optional<std::string> role;  // nothing: signed out
    std::string passphrase;
    bool builtIn;       // when it answers
    std::string error;  // when it refuses
  };
  const Case cases[] = {
      {"an administrator with the built-in phrase", "admin", kBuiltInBackupPassphrase, true, ""},
      {"an administrator with a phrase of the installation's own", "admin", "我们自己的备份口令", false, ""},
      {"an administrator with the built-in phrase and one letter more", "admin",
       std::string(kBuiltInBackupPassphrase) + "x", false, ""},
      {"a staff user", "staff", kBuiltInBackupPassphrase, false, "没有操作权限"},
      {"a staff user with an own phrase", "staff", "我们自己的备份口令", false, "没有操作权限"},
      {"nobody signed in", std::nullopt, kBuiltInBackupPassphrase, false, "尚未登录"},
  };
  Service svc;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallationSettings settings;
    settings.backupPassphrase = c.passphrase;
    setInstallationSettings(settings);
    if (c.role) {
      SetUser(account(*c.role));
    } else {
      ClearUser();
    }
    // Starts as the opposite of the expected flag, so an answer that was not assigned cannot pass
    // the check below.
    model::BackupStatus status{.builtInPassphrase = !c.builtIn};
    EXPECT_EQ(errorOf([&] { status = svc.GetBackupStatus(); }), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(status.builtInPassphrase, c.builtIn);
    }
  }
  ClearUser();
}

}  // namespace
}  // namespace velmora::service
