#include "service/sign_in_throttle.h"

#include <algorithm>
#include <iterator>

#include "base/error.h"
#include "base/text.h"
#include "platform/clock.h"
#include "service/sign_in_refusals.h"

namespace velmora::service {
namespace {

// An attempt that was let through and never reported back stops counting after this long.
constexpr std::int64_t kUnderwaySeconds = 60;
// Above this many names or addresses kept, the idle ones are let go.
constexpr std::size_t kMostKept = 4096;

// Seconds of the local clock since 1970 as if it were UTC: only differences are used.
std::int64_t secondsOf(const platform::LocalDateTime& t) {
  using namespace std::chrono;
  const auto day =
      sys_days(year{t.year} / month{static_cast<unsigned>(t.month)} / std::chrono::day{static_cast<unsigned>(t.day)});
  return static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// The refusal is answered whether or not it could be written: a full disk must not open the door.
void record(std::string_view username, std::string_view address, std::string_view reason,
            const platform::LocalDateTime& at) noexcept {
  try {
    recordSignInRefusal(username, address, reason, at);
  } catch (...) {
  }
}

std::string accountKey(std::string_view username) { return std::string(trimWhiteSpace(username)); }

}  // namespace

SignInThrottle::SignInThrottle(SignInLimits limits) : limits_(limits) {}

void SignInThrottle::refresh(Count& count, std::int64_t now) const {
  // A clock set back must not lengthen a lock, nor keep failures from being forgotten.
  const std::int64_t lockSeconds = std::int64_t{limits_.lockMinutes} * 60;
  count.lockedUntil = std::min(count.lockedUntil, now + lockSeconds);
  count.lastFailure = std::min(count.lastFailure, now);
  count.lastStart = std::min(count.lastStart, now);
  if (count.lockedUntil != 0 && now >= count.lockedUntil) count = Count{};
  if (count.failures > 0 && now - count.lastFailure >= lockSeconds) count.failures = 0;
  if (count.underway > 0 && now - count.lastStart >= kUnderwaySeconds) count.underway = 0;
}

std::chrono::milliseconds SignInThrottle::delayAfter(int failures) const {
  if (failures <= 0 || limits_.delaySeconds <= 0) return std::chrono::milliseconds(0);
  const std::int64_t longest = limits_.longestDelaySeconds;
  std::int64_t seconds = limits_.delaySeconds;
  for (int i = 1; i < failures && seconds < longest; ++i) seconds *= 2;
  return std::chrono::seconds(std::min(seconds, longest));
}

void SignInThrottle::fail(Count& count, int lockAfter, std::int64_t now) const {
  if (count.underway > 0) --count.underway;
  ++count.failures;
  count.lastFailure = now;
  if (count.failures >= lockAfter) count.lockedUntil = now + std::int64_t{limits_.lockMinutes} * 60;
}

void SignInThrottle::forgetIdle(std::int64_t now) {
  for (auto* table : {&accounts_, &addresses_}) {
    if (table->size() <= kMostKept) continue;
    for (auto it = table->begin(); it != table->end();) {
      refresh(it->second, now);
      const bool idle = it->second.failures == 0 && it->second.underway == 0 && it->second.lockedUntil == 0;
      it = idle ? table->erase(it) : std::next(it);
    }
  }
}

SignInThrottle::Decision SignInThrottle::before(std::string_view username, std::string_view address) {
  const auto at = platform::localNow();
  const std::int64_t now = secondsOf(at);
  Decision decision;
  {
    std::lock_guard guard(lock_);
    Count& account = accounts_[accountKey(username)];
    Count& peer = addresses_[std::string(address)];
    refresh(account, now);
    refresh(peer, now);
    const std::int64_t lockedUntil = std::max(account.lockedUntil, peer.lockedUntil);
    if (lockedUntil > now) {
      const std::int64_t minutes = (lockedUntil - now + 59) / 60;
      decision.refusal = "登录失败次数过多，请 " + std::to_string(minutes) + " 分钟后再试";
    } else {
      // Attempts at one account sent at once wait as if sent one by one. An address's attempts under
      // way count only once it has failed: a whole office behind one address signs in at nine.
      const int peerWeight = peer.failures > 0 ? peer.failures + peer.underway : 0;
      decision.delay = delayAfter(std::max(account.failures + account.underway, peerWeight));
      ++account.underway;
      ++peer.underway;
      account.lastStart = peer.lastStart = now;
    }
  }
  if (!decision.refusal.empty()) record(trimWhiteSpace(username), address, decision.refusal, at);
  return decision;
}

void SignInThrottle::failed(std::string_view username, std::string_view address, std::string_view reason) {
  const auto at = platform::localNow();
  const std::int64_t now = secondsOf(at);
  {
    std::lock_guard guard(lock_);
    Count& account = accounts_[accountKey(username)];
    Count& peer = addresses_[std::string(address)];
    refresh(account, now);
    refresh(peer, now);
    fail(account, limits_.accountLockFailures, now);
    fail(peer, limits_.addressLockFailures, now);
    forgetIdle(now);
  }
  record(trimWhiteSpace(username), address, reason, at);
}

void SignInThrottle::succeeded(std::string_view username, std::string_view address) {
  const std::int64_t now = secondsOf(platform::localNow());
  std::lock_guard guard(lock_);
  auto account = accounts_.find(accountKey(username));
  // A lock that concurrent failures set meanwhile stays; otherwise the account starts afresh.
  if (account != accounts_.end() && account->second.lockedUntil <= now) accounts_.erase(account);
  auto peer = addresses_.find(std::string(address));
  if (peer != addresses_.end() && peer->second.underway > 0) --peer->second.underway;
}

void SignInThrottle::withdrawn(std::string_view username, std::string_view address) {
  std::lock_guard guard(lock_);
  for (auto [table, key] : {std::pair{&accounts_, accountKey(username)}, std::pair{&addresses_, std::string(address)}}) {
    auto it = table->find(key);
    if (it != table->end() && it->second.underway > 0) --it->second.underway;
  }
}

}  // namespace velmora::service
