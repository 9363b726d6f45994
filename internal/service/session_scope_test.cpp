#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "service/frame.h"
#include "service/service.h"
#include "testing/database_fixture.h"
#include "testing/error_of.h"

namespace velmora::service {
namespace {

using velmora::testing::errorOf;

model::SysUser account(std::int64_t id, std::string name) {
  model::SysUser user;
  user.id = id;
  user.username = std::move(name);
  user.role = "staff";
  return user;
}

std::int64_t currentId() {
  const auto user = CurrentUser();
  return user ? user->id : 0;
}

class SessionScopeTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearUser(); }
};

TEST_F(SessionScopeTest, AScopeReadsAndWritesItsOwnSlotAndLeavesTheProcessUserAlone) {
  SetUser(account(1, "进程用户"));
  auto slot = std::make_shared<UserSlot>();
  {
    SessionScope scope(slot);
    EXPECT_EQ(CurrentUser(), nullptr);  // a fresh session is signed out, whoever the process has
    SetUser(account(2, "会话用户"));
    EXPECT_EQ(currentId(), 2);
  }
  EXPECT_EQ(currentId(), 1);
  ASSERT_NE(slot->get(), nullptr);
  EXPECT_EQ(slot->get()->id, 2);
  {
    SessionScope scope(slot);
    EXPECT_EQ(currentId(), 2);  // the session keeps its user between requests
    ClearUser();
    EXPECT_EQ(CurrentUser(), nullptr);
  }
  EXPECT_EQ(currentId(), 1);  // signing out of the session is not signing out of the process
  EXPECT_EQ(slot->get(), nullptr);
}

TEST_F(SessionScopeTest, NestedScopesGiveBackTheOuterSlotWhenTheyEnd) {
  auto outer = std::make_shared<UserSlot>();
  auto inner = std::make_shared<UserSlot>();
  outer->set(std::make_shared<const model::SysUser>(account(10, "外层")));
  inner->set(std::make_shared<const model::SysUser>(account(20, "内层")));
  SessionScope a(outer);
  EXPECT_EQ(currentId(), 10);
  {
    SessionScope b(inner);
    EXPECT_EQ(currentId(), 20);
  }
  EXPECT_EQ(currentId(), 10);
}

TEST_F(SessionScopeTest, TakeAnswersTheUserAndLeavesTheSlotEmpty) {
  UserSlot slot;
  EXPECT_EQ(slot.take(), nullptr);
  slot.set(std::make_shared<const model::SysUser>(account(7, "某人")));
  const auto taken = slot.take();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->id, 7);
  EXPECT_EQ(slot.get(), nullptr);
}

TEST_F(SessionScopeTest, ReplaceIfTakesOnlyWhileTheExpectedUserIsThere) {
  UserSlot slot;
  auto first = std::make_shared<const model::SysUser>(account(1, "甲"));
  auto second = std::make_shared<const model::SysUser>(account(2, "乙"));
  slot.set(first);
  EXPECT_FALSE(slot.replaceIf(second, second));
  EXPECT_EQ(slot.get(), first);
  EXPECT_TRUE(slot.replaceIf(first, second));
  EXPECT_EQ(slot.get(), second);
}

TEST_F(SessionScopeTest, APasswordChangeClearsTheFlagOfItsOwnSessionOnly) {
  auto user = account(3, "admin");
  user.mustChangePassword = true;
  const auto snapshot = std::make_shared<const model::SysUser>(user);
  auto changing = std::make_shared<UserSlot>();
  auto other = std::make_shared<UserSlot>();
  changing->set(snapshot);
  other->set(snapshot);  // the same account signed in a second time
  {
    SessionScope scope(changing);
    passwordChanged(snapshot);
    EXPECT_FALSE(CurrentUser()->mustChangePassword);
  }
  EXPECT_TRUE(other->get()->mustChangePassword);
  EXPECT_EQ(other->get(), snapshot);
}

TEST_F(SessionScopeTest, ThreadsInTheirOwnScopesNeverSeeEachOthersUser) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::atomic<int> mixups = 0;
  std::atomic<int> ready = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      SessionScope scope(std::make_shared<UserSlot>());
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        const std::int64_t id = (t + 1) * 100000 + i;
        SetUser(account(id, "用户"));
        if (currentId() != id) ++mixups;
        if (i % 3 == 0) {
          ClearUser();
          if (CurrentUser() != nullptr) ++mixups;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mixups.load(), 0);
  EXPECT_EQ(CurrentUser(), nullptr);  // none of it reached the process's user
}

// Through the real sign-in: two sessions signed in as different accounts call at the same time,
// and every call runs as its own session's account.
class SessionSignInTest : public velmora::testing::DatabaseTest {
 protected:
  Service svc;
};

TEST_F(SessionSignInTest, TwoSessionsSignedInAtOnceEachCallAsTheirOwnAccount) {
  svc.Login("admin", "tulip4Rx");
  svc.CreateUser("zhangsan", "pass1234", "staff");
  svc.Logout();

  auto adminSlot = std::make_shared<UserSlot>();
  auto staffSlot = std::make_shared<UserSlot>();
  {
    SessionScope scope(adminSlot);
    svc.Login("admin", "tulip4Rx");
  }
  {
    SessionScope scope(staffSlot);
    svc.Login("zhangsan", "pass1234");
  }
  EXPECT_EQ(errorOf([&] { svc.CurrentUserInfo(); }), "尚未登录");  // the process signed in nobody

  std::atomic<int> wrong = 0;
  auto callAs = [&](std::shared_ptr<UserSlot> slot, const std::string& expected) {
    SessionScope scope(std::move(slot));
    for (int i = 0; i < 300; ++i) {
      if (svc.CurrentUserInfo().username != expected) ++wrong;
    }
  };
  std::thread a(callAs, adminSlot, "admin");
  std::thread b(callAs, staffSlot, "zhangsan");
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);

  {
    SessionScope scope(staffSlot);
    svc.Logout();
    EXPECT_EQ(errorOf([&] { svc.CurrentUserInfo(); }), "尚未登录");
  }
  SessionScope scope(adminSlot);
  EXPECT_EQ(svc.CurrentUserInfo().username, "admin");  // one session's sign-out leaves the other's
}

}  // namespace
}  // namespace velmora::service
