#pragma once
// The team server's brake on guessed passwords. Refused sign-ins are counted per account and per
// address: each one doubles the wait before the next attempt, and so many in a row lock the
// account, or the address, for a while. Every refusal is recorded (sign_in_refusals.h). The limits
// come from the installation settings; the time from the clock seam. Thread safe.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/installation_settings.h"

namespace velmora::service {

class SignInThrottle {
 public:
  struct Decision {
    // Wait this long, then sign in; tell failed() or succeeded() how it went.
    std::chrono::milliseconds delay{0};
    // Not empty: do not sign in, answer this ("登录失败次数过多，请 N 分钟后再试").
    std::string refusal;
  };

  explicit SignInThrottle(SignInLimits limits = installationSettings().signInThrottle);

  // Asked before each sign-in, with the name as typed (it is trimmed as the sign-in trims it) and
  // the peer's address. A go-ahead counts as an attempt under way until failed() or succeeded()
  // hears of it (or a minute has passed), so that attempts sent at once wait as if one by one.
  // A refusal is recorded.
  Decision before(std::string_view username, std::string_view address);
  // A refused sign-in: counted for the account and for the address, and recorded with the reason.
  void failed(std::string_view username, std::string_view address, std::string_view reason = "账号或密码错误");
  // A sign-in that went through: the account's count starts again; the address's stays until it
  // is forgotten, so one's own account cannot wipe out guesses at others.
  void succeeded(std::string_view username, std::string_view address);

 private:
  struct Count {
    int failures = 0;
    int underway = 0;
    std::int64_t lastFailure = 0;  // seconds, on the clock seam's scale
    std::int64_t lastStart = 0;
    std::int64_t lockedUntil = 0;
  };
  void refresh(Count& count, std::int64_t now) const;
  void forgetIdle(std::int64_t now);
  void fail(Count& count, int lockAfter, std::int64_t now) const;
  std::chrono::milliseconds delayAfter(int failures) const;

  const SignInLimits limits_;
  std::mutex lock_;
  std::unordered_map<std::string, Count> accounts_;
  std::unordered_map<std::string, Count> addresses_;
};

}  // namespace velmora::service
