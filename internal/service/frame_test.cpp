/*
 * Tests the session calls, the staff rule and the text validators without a database: query limits
 * are checked by the SQL text and the bound values they produce. No scope is opened, so the tests
 * share the process's session; those that sign someone in clear it at their end. Refusals are
 * compared as exact message text through errorOf, where an empty string means that nothing was
 * thrown.
 */
#include <gtest/gtest.h>

#include "testing/error_of.h"

#include "database/rows.h"
#include "service/frame.h"

namespace velmora::service {
namespace {

using velmora::testing::errorOf;

// Leaves the other fields at their defaults; the administrator checks below pass only if
// mustChangePassword starts out false.
model::SysUser account(std::int64_t id, std::string name, std::string role) {
  model::SysUser user;
  user.id = id;
  user.username = std::move(name);
  user.role = std::move(role);
  return user;
}

// The new password's snapshot replaces only the one it was chosen from: a sign-out or another
// sign-in that came between stays.
TEST(PasswordChanged, LiftsTheRefusalOnlyForTheSnapshotItWasChosenFrom) {
  auto mustChange = account(1, "admin", "admin");
  mustChange.mustChangePassword = true;
  SetUser(mustChange);
  // The stored pointer itself is needed, since passwordChanged matches by identity; a snapshot
  // built anew from mustChange would not count as the signed-in one.
  const auto from = CurrentUser();
  EXPECT_EQ(errorOf([] { requireUser(); }), "请先修改初始密码");
  EXPECT_EQ(errorOf([] { requireSignedIn(); }), "");
  passwordChanged(from);
  // requireAdmin runs requireUser first, so one call shows both that the refusal is gone and that
  // the role survived the copy.
  EXPECT_EQ(errorOf([] { requireAdmin(); }), "");
  EXPECT_EQ(CurrentUser()->username, "admin");

  // Sign-out in between: the slot is empty, differs from the old snapshot, and must not be filled
  // again.
  SetUser(mustChange);
  const auto signedOut = CurrentUser();
  ClearUser();
  passwordChanged(signedOut);
  EXPECT_EQ(CurrentUser(), nullptr);

  // Another sign-in in between: lisi must stay, though the old snapshot still asks for a new
  // password.
  SetUser(mustChange);
  const auto replaced = CurrentUser();
  SetUser(account(2, "lisi", "staff"));
  passwordChanged(replaced);
  EXPECT_EQ(CurrentUser()->username, "lisi");
  ClearUser();
}

TEST(Validators, TrimAndCountCodePoints) {
  // Each of these characters takes three bytes in UTF-8, so the text is 300 bytes but 100 code
  // points; a limit counted in bytes would refuse it.
  const std::string hundred = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "客";
    return s;
  }();
  struct Case {
    std::string value;
    int limit;
    std::string trimmed;  // when it passes
    std::string error;    // when it fails
  } cases[] = {
      {hundred, 100, hundred, ""},
      {hundred + "户", 100, "", "客户名称长度不能超过100个字符"},
      {"\u3000 " + hundred + "\t\u3000", 100, hundred, ""},
      {"  \u3000\u3000 ", 100, "", "客户名称不能为空"},
      {"", 100, "", "客户名称不能为空"},
      {" 阿里 ", 2, "阿里", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Stays empty when validateStr throws, because the assignment is never reached; that is why
    // the failing cases have an empty trimmed value.
    std::string got;
    EXPECT_EQ(errorOf([&] { got = validateStr("客户名称", c.value, c.limit); }), c.error);
    EXPECT_EQ(got, c.trimmed);
  }
}

TEST(Validators, OptionalTextMayBeEmptyAndNamesNoField) {
  EXPECT_EQ(optionalStr(" \u3000 ", 5), "");
  EXPECT_EQ(optionalStr(" 五个字正好 ", 5), "五个字正好");
  // Six code points against a limit of 5. The message speaks of the content in general, as
  // optionalStr is given no label.
  EXPECT_EQ(errorOf([] { optionalStr("六个字就超了", 5); }), "内容长度不能超过5个字符");
}

// "2025-13-45" and even "abcd-ef-gh" pass, as digits and ranges are not looked at. "20250-1-05"
// has the right 10 bytes, but its first dash is at index 5 instead of 4; "2025-01-055" has its
// dashes in place but is 11 bytes long.
TEST(Validators, DatesAreCheckedForShapeOnly) {
  struct Case {
    const char* value;
    const char* answer;  // nullptr: refused
  } cases[] = {
      {"", ""},
      {"\u3000 ", ""},
      {"2025-01-05", "2025-01-05"},
      {" 2025-01-05\u3000", "2025-01-05"},
      {"2025-13-45", "2025-13-45"},
      {"abcd-ef-gh", "abcd-ef-gh"},
      {"2025-1-5", nullptr},
      {"2025/01/05", nullptr},
      {"2025-01-055", nullptr},
      {"20250-1-05", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    if (c.answer) {
      EXPECT_EQ(validDate(c.value), c.answer);
    } else {
      EXPECT_EQ(errorOf([&] { validDate(c.value); }), "日期格式应为 YYYY-MM-DD");
    }
  }
}

TEST(SignedInUser, ChecksRunInOrderAndRoleMustBeExactlyAdmin) {
  ClearUser();
  EXPECT_EQ(errorOf([] { requireUser(); }), "尚未登录");
  EXPECT_EQ(errorOf([] { requireAdmin(); }), "尚未登录");

  // Near misses in case or spacing must count as staff: signed in, so requireUser passes, and then
  // refused by the role check.
  for (const char* role : {"Admin", "admin ", "ADMIN", "staff", ""}) {
    SCOPED_TRACE(role);
    SetUser(account(2, "u", role));
    EXPECT_EQ(errorOf([] { requireAdmin(); }), "没有操作权限");
    EXPECT_EQ(roleName(role), "普通员工");
  }
  SetUser(account(1, "admin", "admin"));
  EXPECT_EQ(errorOf([] { requireAdmin(); }), "");
  EXPECT_EQ(roleName("admin"), "管理员");
  ClearUser();
}

// Staff reach what they own; an administrator, and only the exact role "admin", reaches everything.
TEST(StaffRule, OwnRowsOnlyUnlessAdministrator) {
  struct Case {
    model::SysUser user;
    std::int64_t owner;
    bool reaches;
  } cases[] = {
      {account(7, "staff", "staff"), 7, true},
      {account(7, "staff", "staff"), 8, false},
      {account(7, "staff", "Admin"), 8, false},
      {account(1, "admin", "admin"), 8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user.role + " " + std::to_string(c.owner));
    EXPECT_EQ(mayReach(c.user, c.owner), c.reaches);
    EXPECT_EQ(errorOf([&] { requireReach(c.user, c.owner); }), c.reaches ? "" : "没有操作权限");
  }

  // The limit joins a condition already there, and its one placeholder must come with one bound
  // value, the user's id 7.
  database::Conditions staff;
  staff.add("c.is_delete = 0");
  limitToReach(staff, account(7, "staff", "staff"), "c.owner_user_id");
  EXPECT_EQ(staff.where(), " WHERE (c.is_delete = 0) AND (c.owner_user_id = ?)");
  ASSERT_EQ(staff.values().size(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(staff.values()[0]), 7);

  // With nothing added, where() gives an empty string rather than a bare WHERE, so an
  // administrator's query stays valid.
  database::Conditions admin;
  limitToReach(admin, account(1, "admin", "admin"), "c.owner_user_id");
  EXPECT_EQ(admin.where(), "");
  EXPECT_TRUE(admin.values().empty());

  database::Conditions liveStaff;
  limitToLiveReach(liveStaff, account(7, "staff", "staff"), "p");
  EXPECT_EQ(liveStaff.where(), " WHERE (p.is_delete = 0) AND (p.owner_user_id = ?)");
  // An administrator is freed from the owner condition only; voided rows stay hidden from him too.
  database::Conditions liveAdmin;
  limitToLiveReach(liveAdmin, account(1, "admin", "admin"), "p");
  EXPECT_EQ(liveAdmin.where(), " WHERE (p.is_delete = 0)");
}

TEST(SignedInUser, SnapshotOutlivesSignOut) {
  SetUser(account(7, "张三", "staff"));
  // This shared pointer keeps the user alive after ClearUser drops the slot's own reference, as
  // for an operation still running during a sign-out.
  auto snapshot = CurrentUser();
  ClearUser();
  EXPECT_EQ(CurrentUser(), nullptr);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->username, "张三");
}

}  // namespace
}  // namespace velmora::service
