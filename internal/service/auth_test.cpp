/*
 * Drives the account operations of Service against a test database and checks both the answers and
 * the rows left in sys_user. The fixture's helpers reach the table directly, so a test can arrange
 * or inspect a state that the service's own checks would refuse or hide. Refusals are compared as
 * exact message texts, often in tables whose rows follow the order of the service's checks. Who is
 * signed in is a snapshot kept apart from the table: Login or SetUser replaces it, so a test must
 * sign in before it calls an administrator's operation, and later changes to the row do not reach
 * it. Two tests run the service from several threads to check its rules under concurrent calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "testing/error_of.h"

#include "database/sql.h"
#include "platform/bcrypt.h"
#include "service/account_events.h"
#include "service/service.h"
#include "testing/database_fixture.h"
#include "testing/run_mode_scope.h"

namespace velmora::service {
namespace {

using velmora::testing::errorOf;
using velmora::testing::RunModeScope;

// The tests count on a database that starts with one account: id 1, name admin, role admin,
// enabled, with the built-in initial password.
class AuthTest : public velmora::testing::DatabaseTest {
 protected:
  // Replaces whoever is signed in. It throws once a test has changed or reset the administrator's
  // password, so such a test must call Login with the new one.
  void signInAdmin() { svc.Login("admin", "tulip4Rx"); }

  // Answers 0 when no row has the name, so call it after the account has been created.
  std::int64_t idOf(const std::string& username) {
    auto conn = database::connect();
    database::Statement s(conn, "SELECT id FROM sys_user WHERE username = ?");
    s.bind(1, username);
    return s.step() ? s.columnInt(0) : 0;
  }
  std::string hashOf(std::int64_t id) {
    auto conn = database::connect();
    database::Statement s(conn, "SELECT password_hash FROM sys_user WHERE id = ?");
    s.bind(1, id);
    return s.step() ? s.columnText(0) : "";
  }
  // Answers -1 for an absent row, which keeps it apart from a disabled account's 0.
  std::int64_t enableOf(std::int64_t id) {
    auto conn = database::connect();
    database::Statement s(conn, "SELECT enable FROM sys_user WHERE id = ?");
    s.bind(1, id);
    return s.step() ? s.columnInt(0) : -1;
  }
  // Writes the flag past ToggleUserEnable: no last-administrator check, no notification, and
  // values other than 0 and 1 are possible. An unknown id changes no row and raises nothing, and
  // the signed-in snapshot keeps its old flag.
  void setEnable(std::int64_t id, std::int64_t flag) {
    auto conn = database::connect();
    database::Statement s(conn, "UPDATE sys_user SET enable = ? WHERE id = ?");
    s.bindAll(flag, id).run();
  }

  Service svc;
};

// The sign-in check must come before the arguments are looked at: a blank name given to CreateUser
// would otherwise be answered with 账号不能为空. Logout is the exception and succeeds with nobody signed
// in.
TEST_F(AuthTest, EveryOperationButLoginAndLogoutNeedsASignIn) {
  EXPECT_EQ(errorOf([&] { svc.CurrentUserInfo(); }), "尚未登录");
  EXPECT_EQ(errorOf([&] { svc.ChangePassword("", "", ""); }), "尚未登录");
  EXPECT_EQ(errorOf([&] { svc.ListUsers(); }), "尚未登录");
  EXPECT_EQ(errorOf([&] { svc.CreateUser("", "", ""); }), "尚未登录");
  EXPECT_EQ(errorOf([&] { svc.ToggleUserEnable(1); }), "尚未登录");
  EXPECT_EQ(errorOf([&] { svc.ResetUserPassword(1, ""); }), "尚未登录");
  EXPECT_EQ(errorOf([&] { svc.Logout(); }), "");
}

TEST_F(AuthTest, RunModeIsAnsweredSignedInOrNot) {
  EXPECT_EQ(svc.GetRunMode(), "desktop");  // the default, with nobody signed in
  const struct {
    RunMode mode;
    const char* name;
  } cases[] = {{RunMode::Server, "server"}, {RunMode::Desktop, "desktop"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunModeScope scope(c.mode);
    // The second row starts with the administrator of the first still signed in, so the signed-out
    // answer needs this call.
    svc.Logout();
    EXPECT_EQ(svc.GetRunMode(), c.name);
    signInAdmin();
    EXPECT_EQ(svc.GetRunMode(), c.name);
  }
  EXPECT_EQ(runMode(), RunMode::Desktop);  // the scope puts the mode back
}

// Every call an account with the published password could make, each with arguments that would
// otherwise fail a later check or succeed: on the team server each must stop at the password.
std::vector<std::pair<const char*, std::function<void(Service&)>>> callsThatNeedANewPassword() {
  // Each entry takes the Service as an argument, so the list can be built outside the fixture; the
  // name labels the call in a failure message.
  return {
      {"ListUsers", [](Service& s) { s.ListUsers(); }},
      {"CreateUser", [](Service& s) { s.CreateUser("", "", ""); }},
      {"ToggleUserEnable", [](Service& s) { s.ToggleUserEnable(1); }},
      {"ResetUserPassword", [](Service& s) { s.ResetUserPassword(999, "secret9"); }},
      {"ListCustomers", [](Service& s) { s.ListCustomers({}); }},
      {"SaveCustomer", [](Service& s) { s.SaveCustomer({}); }},
      {"GetDashboard", [](Service& s) { s.GetDashboard(); }},
      {"GlobalSearch", [](Service& s) { s.GlobalSearch("客户"); }},
      {"GetReceivableCharts", [](Service& s) { s.GetReceivableCharts(); }},
      {"ListProjects", [](Service& s) { s.ListProjects({}); }},
      {"DeletePaymentPlan", [](Service& s) { s.DeletePaymentPlan(999); }},
      {"ListProjectAttachments", [](Service& s) { s.ListProjectAttachments(1); }},
      {"OpenAttachment", [](Service& s) { s.OpenAttachment(""); }},
      {"CreateBackup", [](Service& s) { s.CreateBackup(""); }},
      {"RestoreBackup", [](Service& s) { s.RestoreBackup(""); }},
      {"GetBackupStatus", [](Service& s) { s.GetBackupStatus(); }},
      {"GetAutoBackupSettings", [](Service& s) { s.GetAutoBackupSettings(); }},
      {"RunAutoBackup", [](Service& s) { s.RunAutoBackup(); }},
      {"ExportCustomers", [](Service& s) { s.ExportCustomers(""); }},
      {"ImportCustomers", [](Service& s) { s.ImportCustomers(""); }},
      {"CancelWork", [](Service& s) { s.CancelWork("page1.1"); }},
      {"GetDataDirectory", [](Service& s) { s.GetDataDirectory(); }},
      {"SelectFile", [](Service& s) { s.SelectFile({}); }},
      {"SetClipboard", [](Service& s) { s.SetClipboard("复制"); }},
  };
}

TEST_F(AuthTest, OnTheServerTheInitialPasswordMustBeChangedBeforeAnythingElse) {
  // The accounts are made before a RunModeScope exists, in desktop mode. On the server this
  // administrator would be refused CreateUser until the password was changed.
  signInAdmin();
  svc.CreateUser("staff1", "tulip4Rx", "staff");  // any account holding the published password
  svc.CreateUser("staff2", "secret1", "staff");
  svc.Logout();
  const struct {
    RunMode mode;
    const char* username;
    const char* password;
    bool mustChange;
  } cases[] = {
      {RunMode::Desktop, "admin", "tulip4Rx", false}, {RunMode::Desktop, "staff1", "tulip4Rx", false},
      {RunMode::Server, "admin", "tulip4Rx", true},   {RunMode::Server, "staff1", "tulip4Rx", true},
      {RunMode::Server, "staff2", "secret1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.username) + (c.mode == RunMode::Server ? " on the server" : " on the desktop"));
    RunModeScope scope(c.mode);
    // Login works the flag out from the password as typed, since a salted hash cannot be compared
    // with the setting, and stores it in the snapshot. CurrentUserInfo must then repeat the same
    // answer from that snapshot.
    EXPECT_EQ(svc.Login(c.username, c.password).mustChangePassword, c.mustChange);
    EXPECT_EQ(svc.CurrentUserInfo().mustChangePassword, c.mustChange);
    EXPECT_EQ(svc.GetRunMode(), c.mode == RunMode::Server ? "server" : "desktop");
    // In rows without the duty to change, the calls really run and may succeed or fail for their
    // own reasons, so just the one message is ruled out. They do not spoil later rows:
    // ToggleUserEnable(1) is refused to admin as his own account and to staff for lack of
    // permission.
    for (const auto& [name, call] : callsThatNeedANewPassword()) {
      const std::string error = errorOf([&] { call(svc); });
      if (c.mustChange) {
        EXPECT_EQ(error, "请先修改初始密码") << name;
      } else {
        EXPECT_NE(error, "请先修改初始密码") << name;
      }
    }
    svc.Logout();
    // Signed out, the sign-in check still comes first.
    EXPECT_EQ(errorOf([&] { svc.ListUsers(); }), "尚未登录");
  }
}

// ChangePassword asks for a sign-in but not for a changed password, otherwise an account holding
// the initial password could never get out of that state. The fifth row breaks two rules at once,
// and its message shows that the comparison with the initial password comes before the stored hash
// is read.
TEST_F(AuthTest, ChangingTheInitialPasswordOnTheServerChecksInOrderAndLiftsTheRefusal) {
  RunModeScope scope(RunMode::Server);
  svc.Login("admin", "tulip4Rx");
  struct Case {
    std::string oldPassword, newPassword, confirm, error;
  } cases[] = {
      {"", "brand-new", "brand-new", "原密码不能为空"},
      {"tulip4Rx", "brand-new", "brand-neW", "两次输入的新密码不一致"},
      {"tulip4Rx", "short", "short", "新密码长度不能少于6位"},
      {"tulip4Rx", "tulip4Rx", "tulip4Rx", "新密码不能与初始密码相同"},
      {"wrong-one", "tulip4Rx", "tulip4Rx", "新密码不能与初始密码相同"},  // before the stored password
      {"wrong-one", "brand-new", "brand-new", "原密码不正确"},
  };
  // A refused change must leave the duty in place, so the flag and the refusal of ListUsers are
  // checked again after each row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.newPassword + " / " + c.error);
    EXPECT_EQ(errorOf([&] { svc.ChangePassword(c.oldPassword, c.newPassword, c.confirm); }), c.error);
    EXPECT_TRUE(svc.CurrentUserInfo().mustChangePassword);
    EXPECT_EQ(errorOf([&] { svc.ListUsers(); }), "请先修改初始密码");
  }
  EXPECT_TRUE(platform::bcryptVerify("tulip4Rx", hashOf(1)));

  // A successful change updates the signed-in snapshot through passwordChanged, so the flag drops
  // and ListUsers works at once, without a new sign-in.
  svc.ChangePassword("tulip4Rx", "brand-new", "brand-new");
  EXPECT_FALSE(svc.CurrentUserInfo().mustChangePassword);
  EXPECT_EQ(svc.ListUsers().size(), 1u);
  svc.Logout();
  EXPECT_FALSE(svc.Login("admin", "brand-new").mustChangePassword);
}

// The password that must be changed is the one in the current installation settings, not the
// built-in one. The administrator's tulip4Rx therefore raises no flag on the server, while staff1,
// given the configured password, must change it.
TEST_F(AuthTest, TheInstallationsOwnInitialPasswordIsTheOneThatMustBeChanged) {
  // The administrator was made with the built-in password before this installation set its own.
  setInstallationSettings({.initialAdminPassword = "本店的初始口令"});
  // Still works after the setting changed, because the setting does not touch the hash already
  // stored.
  signInAdmin();
  svc.CreateUser("staff1", "本店的初始口令", "staff");
  svc.Logout();
  RunModeScope scope(RunMode::Server);
  EXPECT_FALSE(svc.Login("admin", "tulip4Rx").mustChangePassword);
  EXPECT_TRUE(svc.Login("staff1", "本店的初始口令").mustChangePassword);
  // The built-in password is an acceptable new one here: it is 8 bytes long and differs from the
  // configured initial password.
  EXPECT_EQ(errorOf([&] { svc.ChangePassword("本店的初始口令", "tulip4Rx", "tulip4Rx"); }), "");
  EXPECT_FALSE(svc.CurrentUserInfo().mustChangePassword);
}

// The comparison with the initial password applies in server mode alone. The second change also
// proves that the first was stored, since it must give brand-new as the old password.
TEST_F(AuthTest, OnTheDesktopThePasswordMayBeChangedBackToTheInitialOne) {
  signInAdmin();
  svc.ChangePassword("tulip4Rx", "brand-new", "brand-new");
  svc.ChangePassword("brand-new", "tulip4Rx", "tulip4Rx");
  svc.Logout();
  EXPECT_FALSE(svc.Login("admin", "tulip4Rx").mustChangePassword);
  EXPECT_EQ(svc.ListUsers().size(), 1u);
}

TEST_F(AuthTest, LoginAnswersTheAccountAndTrimsOnlyTheName) {
  // The ideographic space U+3000 and the tab count as white space around the name, so this finds
  // the account admin.
  const auto result = svc.Login("\u3000 admin \t", "tulip4Rx");
  EXPECT_EQ(result.userId, 1);
  EXPECT_EQ(result.username, "admin");
  EXPECT_EQ(result.role, "admin");
  EXPECT_EQ(result.roleName, "管理员");
  const auto me = svc.CurrentUserInfo();
  EXPECT_EQ(me.username, "admin");
  EXPECT_EQ(me.roleName, "管理员");

  // An unknown name, a name in another case and a wrong password get the same message. The
  // password with a trailing space fails because it is compared untrimmed, and the one of 100
  // bytes because Login has no length rule of its own and simply finds no match.
  struct Case {
    std::string username, password, error;
  } cases[] = {
      {"", "tulip4Rx", "账号和密码不能为空"},
      {" \u3000", "tulip4Rx", "账号和密码不能为空"},
      {"admin", "", "账号和密码不能为空"},
      {"Admin", "tulip4Rx", "账号或密码错误"},
      {"admin", "tulip4Rx ", "账号或密码错误"},
      {"nobody", "tulip4Rx", "账号或密码错误"},
      {"admin", std::string(100, 'a'), "账号或密码错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.username);
    EXPECT_EQ(errorOf([&] { svc.Login(c.username, c.password); }), c.error);
  }
  // A failed sign-in leaves whoever was signed in.
  EXPECT_EQ(svc.CurrentUserInfo().username, "admin");
  svc.Logout();
  EXPECT_EQ(errorOf([&] { svc.CurrentUserInfo(); }), "尚未登录");
}

// The second expectation would fail if Login looked at the flag before it verified the password.
TEST_F(AuthTest, DisabledAccountIsRefusedOnlyWithTheRightPassword) {
  signInAdmin();
  svc.CreateUser("staff1", "secret1", "staff");
  setEnable(idOf("staff1"), 0);
  EXPECT_EQ(errorOf([&] { svc.Login("staff1", "secret1"); }), "该账号已被禁用，请联系管理员");
  EXPECT_EQ(errorOf([&] { svc.Login("staff1", "wrong-one"); }), "账号或密码错误");
}

// The column holds the very text that is typed, so a plain comparison would let it in.
// bcryptVerify must answer false for a value that is not a hash, and Login then gives its ordinary
// refusal.
TEST_F(AuthTest, StoredHashThatIsNotBcryptNeverMatches) {
  auto conn = database::connect();
  database::Statement(conn, "UPDATE sys_user SET password_hash = 'tulip4Rx'").run();
  EXPECT_EQ(errorOf([&] { svc.Login("admin", "tulip4Rx"); }), "账号或密码错误");
}

// Permissions and identity come from the snapshot taken at sign-in, while Login reads the row
// afresh. That is why the disabled worker still gets an answer from CurrentUserInfo but cannot
// sign in again.
TEST_F(AuthTest, SnapshotKeepsIdentityUntilSignOut) {
  signInAdmin();
  svc.CreateUser("worker", "secret1", "staff");
  // Signing in over the administrator replaces him without a Logout, and the calls below are then
  // judged by the staff role.
  svc.Login("worker", "secret1");
  EXPECT_EQ(svc.CurrentUserInfo().roleName, "普通员工");
  EXPECT_EQ(errorOf([&] { svc.ListUsers(); }), "没有操作权限");
  EXPECT_EQ(errorOf([&] { svc.CreateUser("x", "secret1", "staff"); }), "没有操作权限");
  EXPECT_EQ(errorOf([&] { svc.ToggleUserEnable(1); }), "没有操作权限");
  EXPECT_EQ(errorOf([&] { svc.ResetUserPassword(1, "secret1"); }), "没有操作权限");
  // Disabled elsewhere: still signed in here, refused at the next sign-in.
  setEnable(idOf("worker"), 0);
  EXPECT_EQ(svc.CurrentUserInfo().username, "worker");
  svc.Logout();
  EXPECT_EQ(errorOf([&] { svc.Login("worker", "secret1"); }), "该账号已被禁用，请联系管理员");
}

// Each row passes the checks before the one it names. The old password is verified last, after the
// rules that need no database read or bcrypt run, so wrong-old shows up only beside an acceptable
// new password. The lengths are at the edges: 5 bytes is one too few, 65 one too many.
TEST_F(AuthTest, ChangePasswordChecksInOrder) {
  signInAdmin();
  struct Case {
    std::string oldPw, newPw, again, error;
  } cases[] = {
      {"", "", "", "原密码不能为空"},
      {"tulip4Rx", "", "", "新密码不能为空"},
      {"tulip4Rx", "abcdef", "abcdeg", "两次输入的新密码不一致"},
      {"tulip4Rx", "abcde", "abcde", "新密码长度不能少于6位"},
      {"tulip4Rx", std::string(65, 'a'), std::string(65, 'a'), "新密码长度不能超过64位"},
      {"tulip4Rx", std::string(22 * 3, 'a'), std::string(22 * 3, 'a'), "新密码长度不能超过64位"},
      {"wrong-old", "abcdef", "abcdef", "原密码不正确"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(errorOf([&] { svc.ChangePassword(c.oldPw, c.newPw, c.again); }), c.error);
  }
  EXPECT_TRUE(platform::bcryptVerify("tulip4Rx", hashOf(1)));

  svc.ChangePassword("tulip4Rx", "墨衡", "墨衡");  // two Chinese characters are six bytes
  const std::string hash = hashOf(1);
  // The first seven characters of a bcrypt hash name its variant, 2a, and its cost, 10.
  EXPECT_EQ(hash.substr(0, 7), "$2a$10$");
  EXPECT_TRUE(platform::bcryptVerify("墨衡", hash));
  EXPECT_EQ(svc.CurrentUserInfo().username, "admin");
  svc.ChangePassword("墨衡", "墨衡", "墨衡");  // the same password again is allowed
  EXPECT_NE(hashOf(1), hash);                  // with a fresh salt
}

// The snapshot still says admin, so the sign-in check and the argument checks pass; the call fails
// when it looks for the row's hash.
TEST_F(AuthTest, ChangePasswordOfAVanishedAccount) {
  signInAdmin();
  // Held to the end of the test. ChangePassword stops at its read of the hash, before it asks for
  // a writing connection of its own.
  auto conn = database::connect();
  database::Statement(conn, "DELETE FROM sys_user").run();
  EXPECT_EQ(errorOf([&] { svc.ChangePassword("tulip4Rx", "abcdef", "abcdef"); }), "记录不存在");
}

// The name is measured in code points after trimming, the password in bytes as given. The role is
// case-sensitive, so Admin is refused. Whether the name is taken is asked last, since that needs
// the database.
TEST_F(AuthTest, CreateUserChecksInOrderAndTrims) {
  signInAdmin();
  const std::string six = "密码六个汉字";  // 18 bytes
  struct Case {
    std::string name, password, role, error;
  } cases[] = {
      {" \u3000", "secret1", "staff", "账号不能为空"},
      {std::string(33, 'n'), "secret1", "staff", "账号长度不能超过32个字符"},
      {"new", "", "staff", "密码不能为空"},
      {"new", "12345", "staff", "密码长度不能少于6位"},
      {"new", std::string(65, 'p'), "staff", "密码长度不能超过64位"},
      {"new", "secret1", "Admin", "角色只能是 admin 或 staff"},
      {"new", "secret1", "", "角色只能是 admin 或 staff"},
      {"admin", "secret1", "staff", "该账号已存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(errorOf([&] { svc.CreateUser(c.name, c.password, c.role); }), c.error);
  }
  svc.CreateUser("  张三  ", six, "  staff ");
  // Both values test a limit or a rule: 32 characters is the longest name allowed, and the spaces
  // are part of an 8-byte password.
  svc.CreateUser(std::string(32, 'n'), " padded ", "admin");

  const auto users = svc.ListUsers();
  // The list is ordered by id: the first administrator, then the two accounts made above. A count
  // of three also shows that the refused rows created nothing.
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[1].username, "张三");
  EXPECT_EQ(users[1].role, "staff");
  EXPECT_EQ(users[1].roleName, "普通员工");
  EXPECT_EQ(users[1].enable, 1);
  EXPECT_TRUE(users[1].createTime.valid);
  EXPECT_EQ(users[2].roleName, "管理员");
  EXPECT_LT(users[0].id, users[1].id);
  // Passwords are never trimmed.
  EXPECT_NO_THROW(svc.Login(std::string(32, 'n'), " padded "));
  EXPECT_EQ(errorOf([&] { svc.Login(std::string(32, 'n'), "padded"); }), "账号或密码错误");
}

// The caller's own id is refused before the row is read, whereas 999 gets past that check and
// fails inside flipEnable. Disabling other-admin is allowed because account 1 remains an enabled
// administrator.
TEST_F(AuthTest, ToggleUserEnableFlipsAndNeverTouchesTheOwnAccount) {
  signInAdmin();
  svc.CreateUser("other-admin", "secret1", "admin");
  const auto id = idOf("other-admin");
  EXPECT_EQ(errorOf([&] { svc.ToggleUserEnable(1); }), "不能禁用当前登录的账号");
  EXPECT_EQ(enableOf(1), 1);
  EXPECT_EQ(errorOf([&] { svc.ToggleUserEnable(999); }), "记录不存在");

  svc.ToggleUserEnable(id);
  EXPECT_EQ(enableOf(id), 0);
  svc.ToggleUserEnable(id);
  EXPECT_EQ(enableOf(id), 1);
  setEnable(id, 7);  // any value other than 1 counts as disabled and becomes 1
  svc.ToggleUserEnable(id);
  EXPECT_EQ(enableOf(id), 1);
}

// The server ends an account's sessions when it hears of the account's end; it must hear of every
// disabling and reset that took place, once and after it is stored, and of nothing else.
TEST_F(AuthTest, DisablingOrResettingAnAccountTellsItsIdOnlyWhenDone) {
  signInAdmin();
  svc.CreateUser("staff1", "secret1", "staff");
  const auto staff = idOf("staff1");
  std::vector<std::int64_t> heard;
  std::vector<std::int64_t> enableWhenHeard;
  auto subscription = onAccountEnded([&](std::int64_t id) {
    heard.push_back(id);
    // Opens a connection from inside the notification. This relies on ToggleUserEnable notifying
    // after flipEnable has returned and let go of the writer.
    enableWhenHeard.push_back(enableOf(staff));
  });
  // The rows build on one another and must stay in this order: disable takes the flag from 1 to 0,
  // and the next toggle brings it back to 1. Enabling tells nothing, so its list is empty although
  // the call succeeds.
  const struct {
    const char* what;
    std::function<void()> call;
    std::vector<std::int64_t> heard;
  } cases[] = {
      {"refused: own account", [&] { svc.ToggleUserEnable(1); }, {}},
      {"refused: no such account", [&] { svc.ToggleUserEnable(999); }, {}},
      {"disable", [&] { svc.ToggleUserEnable(staff); }, {staff}},
      {"enable again", [&] { svc.ToggleUserEnable(staff); }, {}},
      {"reset refused: too short", [&] { svc.ResetUserPassword(staff, "12345"); }, {}},
      {"reset refused: no such account", [&] { svc.ResetUserPassword(999, "secret2"); }, {}},
      {"reset", [&] { svc.ResetUserPassword(staff, "secret2"); }, {staff}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    heard.clear();
    enableWhenHeard.clear();
    // Refusals are swallowed because this test looks at what the listener heard; the messages are
    // checked in other tests.
    try {
      c.call();
    } catch (const Error&) {
    }
    EXPECT_EQ(heard, c.heard);
  }
  // The disabling was told with the flag already stored: the listener read it as 0 on its own.
  signInAdmin();
  heard.clear();
  enableWhenHeard.clear();
  // The table left staff1 enabled, so this call disables it. Had the listener been told before the
  // commit, it would have read 1.
  svc.ToggleUserEnable(staff);
  EXPECT_EQ(enableWhenHeard, (std::vector<std::int64_t>{0}));
  // A staff user's refused call tells nothing either.
  svc.Logout();
  // Nobody is signed in after Logout, so requireAdmin refuses the call below before anything is
  // checked or written.
  heard.clear();
  EXPECT_EQ(errorOf([&] { svc.ResetUserPassword(staff, "secret3"); }), "尚未登录");
  EXPECT_TRUE(heard.empty());
}

// Disabling an administrator needs at least one other enabled administrator in the table. The
// count leaves out the account being disabled and ignores the caller's snapshot, so a caller who
// is himself disabled in the table does not count.
TEST_F(AuthTest, TheLastEnabledAdministratorCannotBeDisabled) {
  signInAdmin();
  svc.CreateUser("second", "secret1", "admin");
  svc.CreateUser("staff1", "secret1", "staff");
  const auto second = idOf("second");
  const auto staff = idOf("staff1");
  setEnable(second, 0);
  // admin is the only enabled administrator left; a stale snapshot of "second" cannot disable him.
  SetUser(model::SysUser{second, "second", "", "admin", 1, {}});
  // The caller's id is not 1, so the own-account check passes. The flip then finds no enabled
  // administrator besides account 1 and refuses.
  EXPECT_EQ(errorOf([&] { svc.ToggleUserEnable(1); }), "不能禁用最后一个启用的管理员账号");
  EXPECT_EQ(enableOf(1), 1);
  // Staff accounts and enabling are not limited.
  svc.ToggleUserEnable(staff);
  EXPECT_EQ(enableOf(staff), 0);
  // The administrator has to be the caller again, because "second" could not toggle its own
  // account.
  signInAdmin();
  svc.ToggleUserEnable(second);
  EXPECT_EQ(enableOf(second), 1);
  // With two enabled, either may disable the other.
  SetUser(model::SysUser{second, "second", "", "admin", 1, {}});
  // The same call as the refused one above, now allowed: besides account 1, "second" counts as an
  // enabled administrator.
  svc.ToggleUserEnable(1);
  EXPECT_EQ(enableOf(1), 0);
}

// Two administrators on one program, signing in and disabling each other at the same moment:
// whatever the interleaving, one of them stays enabled.
TEST_F(AuthTest, AdministratorsDisablingEachOtherAtOnceNeverLockEveryoneOut) {
  signInAdmin();
  svc.CreateUser("second", "secret1", "admin");
  const auto second = idOf("second");
  // Ready-made snapshots put each administrator in place without a bcrypt check in each round, so
  // the two toggles start close together.
  const model::SysUser first{1, "admin", "", "admin", 1, {}};
  const model::SysUser other{second, "second", "", "admin", 1, {}};
  for (int round = 0; round < 40; ++round) {
    // The round before left an administrator disabled, so both flags are set again.
    setEnable(1, 1);
    setEnable(second, 1);
    std::thread a([&] {
      // The signed-in user is shared by the threads, so the other thread may replace it before the
      // toggle runs. This call would then be refused as the caller's own account, which is one of
      // the outcomes the catch allows for.
      SetUser(first);
      try {
        svc.ToggleUserEnable(second);
      } catch (const Error&) {
      }
    });
    std::thread b([&] {
      SetUser(other);
      try {
        svc.ToggleUserEnable(1);
      } catch (const Error&) {
      }
    });
    a.join();
    b.join();
    // A sum of 0 would mean both calls succeeded: each had counted the other as enabled before
    // either flag was written.
    ASSERT_GE(enableOf(1) + enableOf(second), 1) << "round " << round;
  }
}

// Several callers can pass the first check of the name while no row exists and then all compute a
// hash. The second check, made while holding the writer, is what gives the late ones the service's
// message instead of a constraint error from the insert.
TEST_F(AuthTest, ANameTakenByAConcurrentCallAnswersTheServiceMessage) {
  signInAdmin();
  constexpr int kCallers = 6;
  std::vector<std::string> answers(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    // The index is captured by value because the loop variable moves on while the thread runs.
    // Each thread writes its own element of a vector sized beforehand, so the answers need no
    // lock.
    callers.emplace_back([&, i] { answers[i] = errorOf([&] { svc.CreateUser("same-name", "secret1", "staff"); }); });
  }
  for (auto& t : callers) t.join();
  int created = 0;
  for (const auto& answer : answers) {
    // An empty answer means the call did not throw, so this caller created the account.
    if (answer.empty()) {
      ++created;
    } else {
      EXPECT_EQ(answer, "该账号已存在");
    }
  }
  EXPECT_EQ(created, 1);
}

// The password rules come before the look-up of the account, so 999 is reported as unknown only
// with an acceptable password. A disabled account can be reset too, and the reset does not enable
// it.
TEST_F(AuthTest, ResetUserPasswordChecksInOrder) {
  signInAdmin();
  svc.CreateUser("staff1", "secret1", "staff");
  const auto id = idOf("staff1");
  setEnable(id, 0);
  EXPECT_EQ(errorOf([&] { svc.ResetUserPassword(id, ""); }), "新密码不能为空");
  EXPECT_EQ(errorOf([&] { svc.ResetUserPassword(id, "12345"); }), "密码长度不能少于6位");
  EXPECT_EQ(errorOf([&] { svc.ResetUserPassword(id, std::string(65, 'x')); }), "密码长度不能超过64位");
  EXPECT_EQ(errorOf([&] { svc.ResetUserPassword(999, "secret2"); }), "账号不存在");

  svc.ResetUserPassword(id, "secret2");
  EXPECT_TRUE(platform::bcryptVerify("secret2", hashOf(id)));
  EXPECT_EQ(enableOf(id), 0);  // the flag stays as it was

  // His own account: still signed in, the new password is needed next time.
  svc.ResetUserPassword(1, "brand-new");
  EXPECT_EQ(svc.CurrentUserInfo().username, "admin");
  svc.Logout();
  EXPECT_EQ(errorOf([&] { svc.Login("admin", "tulip4Rx"); }), "账号或密码错误");
  EXPECT_NO_THROW(svc.Login("admin", "brand-new"));
}

TEST_F(AuthTest, AFullDiskOrAReadOnlyDatabaseIsNamedInChinese) {
  signInAdmin();
  {
    // The block ends the use of this connection before the loop below takes its own. SQLite keeps
    // max_page_count, like query_only further down, per connection and not in the file, so the
    // test relies on connect() handing out the same underlying connection again.
    auto conn = database::connect();
    // Limit the file to the pages it has: the next insert meets a full "disk".
    database::Statement pages(conn, "PRAGMA page_count");
    ASSERT_TRUE(pages.step());
    const std::string limit = "PRAGMA max_page_count = " + std::to_string(pages.columnInt(0));
    database::execute(conn, limit.c_str());
  }
  // Fill what room is left in the pages, big rows first, then small ones.
  for (int size : {2000, 200, 8}) {
    try {
      auto conn = database::connect();
      // Has no end condition: the insert that no longer fits throws and ends the loop for this
      // size. Size and index together make each name different, so a duplicate name cannot end it
      // early.
      for (int i = 0;; ++i) {
        database::Statement fill(conn, "INSERT INTO sys_user (username, password_hash) VALUES (?, 'x')");
        fill.bindAll(std::to_string(size) + "-" + std::to_string(i) + std::string(size, 'f')).run();
      }
    } catch (const Error&) {
    }
  }
  EXPECT_EQ(errorOf([&] { svc.CreateUser("u1", "secret1", "staff"); }), "创建账号失败: 磁盘空间不足");
  {
    auto conn = database::connect();
    // The page limit is raised first, so the next failure can only come from the read-only state.
    // Reads still work under query_only, which lets the reset find the account and fail at the
    // write.
    database::execute(conn, "PRAGMA max_page_count = 1000000; PRAGMA query_only = ON");
  }
  EXPECT_EQ(errorOf([&] { svc.ResetUserPassword(1, "secret2"); }), "重置密码失败: 数据库为只读状态，无法写入");
}

// The sign-in must come before the close, since requireAdmin then passes from the snapshot and
// each call gets as far as the database. The prefix tells which step failed: CreateUser and
// ResetUserPassword both stop at countUsers, before a hash is made.
TEST_F(AuthTest, DatabaseFailuresAreWrapped) {
  signInAdmin();
  database::Close();
  EXPECT_EQ(errorOf([&] { svc.Login("admin", "tulip4Rx"); }), "查询账号失败: 数据库已关闭");
  EXPECT_EQ(errorOf([&] { svc.CreateUser("new", "secret1", "staff"); }), "校验账号失败: 数据库已关闭");
  EXPECT_EQ(errorOf([&] { svc.ResetUserPassword(1, "secret1"); }), "校验账号失败: 数据库已关闭");
  EXPECT_EQ(errorOf([&] { svc.ListUsers(); }), "查询账号列表失败: 数据库已关闭");
  EXPECT_EQ(svc.CurrentUserInfo().username, "admin");  // from the snapshot, no read
}

}  // namespace
}  // namespace velmora::service
