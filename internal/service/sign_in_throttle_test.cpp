// The sign-in brake with the clock standing still at named moments: delays, locks, what is counted
// per account and per address, and the record of refusals.
#include "service/sign_in_throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/sql.h"
#include "platform/clock.h"
#include "service/sign_in_refusals.h"
#include "testing/database_fixture.h"
#include "testing/error_of.h"

namespace velmora::service {
namespace {

using namespace std::chrono_literals;
using platform::LocalDateTime;
using platform::LocalTimeOverride;

constexpr LocalDateTime kNine{2025, 3, 1, 9, 0, 0};
const std::string kLocked15 = "登录失败次数过多，请 15 分钟后再试";

LocalDateTime later(int minutes, int seconds = 0) {
  LocalDateTime t = kNine;
  const int total = t.minute * 60 + minutes * 60 + seconds;
  t.hour += total / 3600;
  t.minute = total % 3600 / 60;
  t.second = total % 60;
  return t;
}

class SignInThrottleTest : public velmora::testing::DatabaseTest {
 protected:
  // One refused attempt: asked, let through, refused.
  std::chrono::milliseconds failOnce(SignInThrottle& throttle, const std::string& name, const std::string& address) {
    const auto decision = throttle.before(name, address);
    EXPECT_EQ(decision.refusal, "") << name << " from " << address;
    throttle.failed(name, address);
    return decision.delay;
  }
  std::vector<SignInRefusal> recorded() { return latestSignInRefusals(1000); }
  std::int64_t rows() {
    auto conn = database::connect();
    database::Statement q(conn, "SELECT COUNT(*) FROM sign_in_refusal");
    return q.step() ? q.columnInt(0) : -1;
  }

  const SignInLimits limits{1, 30, 5, 20, 15};
};

TEST_F(SignInThrottleTest, EachFailureDoublesTheDelayUntilTheAccountIsLocked) {
  const LocalTimeOverride clock(kNine);
  SignInThrottle throttle(limits);
  const std::vector<std::chrono::milliseconds> delays = {0s, 1s, 2s, 4s, 8s};
  for (std::size_t i = 0; i < delays.size(); ++i) {
    SCOPED_TRACE("attempt " + std::to_string(i + 1));
    EXPECT_EQ(failOnce(throttle, "admin", "192.168.1.20"), delays[i]);
  }
  const auto locked = throttle.before("admin", "192.168.1.20");
  EXPECT_EQ(locked.refusal, kLocked15);
  EXPECT_EQ(locked.delay, 0ms);
  // The lock is the account's: another address gets it too, another account from elsewhere not.
  EXPECT_EQ(throttle.before(" admin\u3000", "192.168.1.21").refusal, kLocked15);
  const auto other = throttle.before("lisi", "192.168.1.30");
  EXPECT_EQ(other.refusal, "");
  EXPECT_EQ(other.delay, 0ms);
}

TEST_F(SignInThrottleTest, ALockCountsDownInWholeMinutesAndEndsWithAFreshStart) {
  SignInThrottle throttle(limits);
  {
    const LocalTimeOverride clock(kNine);
    for (int i = 0; i < 5; ++i) failOnce(throttle, "admin", "10.0.0.5");
  }
  const struct {
    LocalDateTime at;
    std::string refusal;
  } moments[] = {
      {later(0, 1), "登录失败次数过多，请 15 分钟后再试"},
      {later(10), "登录失败次数过多，请 5 分钟后再试"},
      {later(14, 1), "登录失败次数过多，请 1 分钟后再试"},
      {later(14, 59), "登录失败次数过多，请 1 分钟后再试"},
      {later(15), ""},
  };
  for (const auto& m : moments) {
    SCOPED_TRACE(platform::formatDateTime(m.at));
    const LocalTimeOverride clock(m.at);
    EXPECT_EQ(throttle.before("admin", "10.0.0.5").refusal, m.refusal);
  }
  // After the lock the count starts again: the attempt just let through is under way, so the
  // next waits a second; once it is reported the delays grow from the first again.
  const LocalTimeOverride clock(later(15));
  throttle.failed("admin", "10.0.0.5");
  EXPECT_EQ(failOnce(throttle, "admin", "10.0.0.5"), 1s);
}

TEST_F(SignInThrottleTest, AClockSetBackNeverLengthensALock) {
  SignInThrottle throttle(limits);
  {
    const LocalTimeOverride clock(later(60));
    for (int i = 0; i < 5; ++i) failOnce(throttle, "admin", "10.0.0.5");
  }
  const LocalTimeOverride clock(kNine);  // an hour back
  EXPECT_EQ(throttle.before("admin", "10.0.0.5").refusal, kLocked15);
  const LocalTimeOverride after(later(15));
  EXPECT_EQ(throttle.before("admin", "10.0.0.5").refusal, "");
}

TEST_F(SignInThrottleTest, ManyAccountsGuessedFromOneAddressLockTheAddress) {
  const LocalTimeOverride clock(kNine);
  SignInThrottle throttle(limits);
  // Four guesses at each of five accounts: no account reaches its lock, the address does.
  for (int i = 0; i < 20; ++i) failOnce(throttle, "user" + std::to_string(i % 5), "10.0.0.9");
  EXPECT_EQ(throttle.before("user9", "10.0.0.9").refusal, kLocked15);
  EXPECT_EQ(throttle.before("user0", "10.0.0.10").refusal, "");
}

TEST_F(SignInThrottleTest, TheDelayIsTheLongerOfTheAccountsAndTheAddresssAndHasACeiling) {
  const LocalTimeOverride clock(kNine);
  SignInThrottle throttle(limits);
  for (int i = 0; i < 3; ++i) failOnce(throttle, "admin", "10.0.0.1");
  // A fresh account from the same address waits as the address does; the account from a fresh
  // address waits as the account does.
  EXPECT_EQ(failOnce(throttle, "lisi", "10.0.0.1"), 4s);
  EXPECT_EQ(failOnce(throttle, "admin", "10.0.0.2"), 4s);
  // Many failures from one address, spread over accounts: the wait stops at the longest.
  for (int i = 0; i < 12; ++i) failOnce(throttle, "guess" + std::to_string(i), "10.0.0.3");
  EXPECT_EQ(throttle.before("guess-more", "10.0.0.3").delay, 30s);
}

TEST_F(SignInThrottleTest, SuccessClearsTheAccountButNotTheAddress) {
  const LocalTimeOverride clock(kNine);
  SignInThrottle throttle(limits);
  for (int i = 0; i < 4; ++i) failOnce(throttle, "admin", "10.0.0.1");
  EXPECT_EQ(throttle.before("admin", "10.0.0.1").delay, 8s);
  throttle.succeeded("admin", "10.0.0.1");
  // The account starts again from another address; its own address still remembers the guesses.
  EXPECT_EQ(throttle.before("admin", "10.0.0.7").delay, 0ms);
  throttle.succeeded("admin", "10.0.0.7");
  EXPECT_EQ(throttle.before("lisi", "10.0.0.1").delay, 8s);
}

TEST_F(SignInThrottleTest, FailuresAreForgottenAQuarterHourAfterTheLast) {
  SignInThrottle throttle(limits);
  {
    const LocalTimeOverride clock(kNine);
    for (int i = 0; i < 4; ++i) failOnce(throttle, "admin", "10.0.0.1");
  }
  {
    const LocalTimeOverride clock(later(14, 59));
    EXPECT_EQ(throttle.before("admin", "10.0.0.1").delay, 8s);
    throttle.succeeded("admin", "10.0.0.1");
  }
  const LocalTimeOverride clock(later(15));
  EXPECT_EQ(throttle.before("lisi", "10.0.0.1").delay, 0ms);
}

TEST_F(SignInThrottleTest, AttemptsSentAtOnceWaitAsIfOneByOneUntilAMinuteHasPassed) {
  SignInThrottle throttle(limits);
  {
    const LocalTimeOverride clock(kNine);
    EXPECT_EQ(throttle.before("admin", "10.0.0.1").delay, 0ms);
    EXPECT_EQ(throttle.before("admin", "10.0.0.1").delay, 1s);
    EXPECT_EQ(throttle.before("admin", "10.0.0.1").delay, 2s);
  }
  // Attempts never reported back stop counting.
  const LocalTimeOverride clock(later(1));
  EXPECT_EQ(throttle.before("admin", "10.0.0.1").delay, 0ms);
}

TEST_F(SignInThrottleTest, AnOfficeBehindOneAddressSignsInAtOnceWithoutWaitingUntilOneFails) {
  const LocalTimeOverride clock(kNine);
  SignInThrottle throttle(limits);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(throttle.before("staff" + std::to_string(i), "10.0.0.1").delay, 0ms) << i;
  }
  // Once the address has failed, what it has under way counts with the failure.
  throttle.failed("staff0", "10.0.0.1");
  EXPECT_EQ(throttle.before("staff50", "10.0.0.1").delay, 30s);
}

TEST_F(SignInThrottleTest, AWithdrawnAttemptIsNeitherCountedNorRecorded) {
  const LocalTimeOverride clock(kNine);
  SignInThrottle throttle(limits);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(throttle.before("", "10.0.0.1").delay, 0ms);
    throttle.withdrawn("", "10.0.0.1");
  }
  EXPECT_EQ(failOnce(throttle, "admin", "10.0.0.1"), 0ms);
  // The failure counts, and the withdrawn ones before it did not.
  EXPECT_EQ(throttle.before("admin", "10.0.0.1").delay, 1s);
  throttle.withdrawn("admin", "10.0.0.1");
  EXPECT_EQ(throttle.before("admin", "10.0.0.1").delay, 1s);
  EXPECT_EQ(recorded().size(), 1u);
}

TEST_F(SignInThrottleTest, TheLimitsComeFromTheInstallationSettings) {
  setInstallationSettings({.signInThrottle = {0, 0, 2, 20, 3}});
  const LocalTimeOverride clock(kNine);
  SignInThrottle throttle;
  EXPECT_EQ(failOnce(throttle, "admin", "10.0.0.1"), 0ms);
  EXPECT_EQ(failOnce(throttle, "admin", "10.0.0.1"), 0ms);  // no delays at all
  EXPECT_EQ(throttle.before("admin", "10.0.0.1").refusal, "登录失败次数过多，请 3 分钟后再试");
}

TEST_F(SignInThrottleTest, EveryRefusalIsRecordedWithNameAddressTimeAndReason) {
  SignInThrottle throttle({1, 30, 2, 20, 15});
  {
    const LocalTimeOverride clock(kNine);
    failOnce(throttle, " admin ", "192.168.1.20");
    throttle.before("admin", "192.168.1.20");
    throttle.failed("admin", "192.168.1.20", "该账号已被禁用，请联系管理员");
  }
  {
    const LocalTimeOverride clock(later(1));
    throttle.before("admin", "192.168.1.21");  // locked
    throttle.before("lisi", "192.168.1.21");
    throttle.succeeded("lisi", "192.168.1.21");  // a success is not a refusal
  }
  const std::vector<SignInRefusal> expected = {
      {"admin", "192.168.1.21", "登录失败次数过多，请 14 分钟后再试", "2025-03-01 09:01:00"},
      {"admin", "192.168.1.20", "该账号已被禁用，请联系管理员", "2025-03-01 09:00:00"},
      {"admin", "192.168.1.20", "账号或密码错误", "2025-03-01 09:00:00"},
  };
  EXPECT_EQ(recorded(), expected);
}

TEST_F(SignInThrottleTest, TheRecordKeepsNinetyDaysAndTheNewestHundredThousandRowsWithNamesCut) {
  std::string longName;
  for (int i = 0; i < 70; ++i) longName += "名";
  recordSignInRefusal(longName, "10.0.0.1", "账号或密码错误", {2025, 1, 1, 8, 0, 0});
  recordSignInRefusal("b", "10.0.0.1", "账号或密码错误", {2025, 3, 1, 8, 0, 0});
  ASSERT_EQ(rows(), 2);
  EXPECT_EQ(recorded().back().username, longName.substr(0, 64 * 3));  // 64 code points of 3 bytes
  // Ninety days after the first, it is let go with the next record.
  recordSignInRefusal("c", "10.0.0.1", "账号或密码错误", {2025, 4, 1, 8, 0, 0});
  EXPECT_EQ(rows(), 3);
  recordSignInRefusal("d", "10.0.0.1", "账号或密码错误", {2025, 4, 2, 8, 0, 0});
  const auto afterAge = recorded();
  ASSERT_EQ(afterAge.size(), 3u);
  EXPECT_EQ(afterAge.back().username, "b");
  // A row far ahead in numbering: the next one pushes every row more than the limit behind out.
  {
    auto conn = database::connect();
    database::Statement(conn,
                        "INSERT INTO sign_in_refusal (id, username, address, reason, create_time) "
                        "VALUES (100003, 'e', '10.0.0.1', 'x', '2025-04-02 08:00:00')")
        .run();
  }
  recordSignInRefusal("f", "10.0.0.1", "账号或密码错误", {2025, 4, 2, 9, 0, 0});
  std::vector<std::string> names;
  for (const auto& r : recorded()) names.push_back(r.username);
  EXPECT_EQ(names, (std::vector<std::string>{"f", "e"}));
}

TEST_F(SignInThrottleTest, ARefusalIsAnsweredEvenWhenItCannotBeRecorded) {
  const LocalTimeOverride clock(kNine);
  SignInThrottle throttle({1, 30, 1, 20, 15});
  database::Close();  // every write now fails
  ASSERT_NE(velmora::testing::errorOf([] { recordSignInRefusal("admin", "10.0.0.1", "账号或密码错误", kNine); }), "");
  const auto first = throttle.before("admin", "10.0.0.1");
  EXPECT_EQ(first.refusal, "");
  EXPECT_NO_THROW(throttle.failed("admin", "10.0.0.1"));
  EXPECT_EQ(throttle.before("admin", "10.0.0.1").refusal, kLocked15);
  database::Init(dbPath(), attachmentRoot());
}

}  // namespace
}  // namespace velmora::service
