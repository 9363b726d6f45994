// The team server's sign-in brake over what comes from outside: an installation.json text, then
// sign-in attempts with names and addresses as a client sends them, moments apart. A settings
// file either loads limits inside their ranges or is refused with a text that names the file; the
// brake never throws, never waits longer than its ceiling, and refuses only with its lock text
// for at most the lock's minutes. Any difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/installation_settings.h"
#include "database/database.h"
#include "fuzz_home.h"
#include "platform/clock.h"
#include "service/sign_in_throttle.h"

namespace {

using namespace velmora;

struct World {
  World() {
    const auto& dir = fuzz::scratch();
    setInstallationSettings({});
    database::Init((dir / "velmora.db").string(), (dir / "attachment").string());
    settingsPath = (dir / "installation.json").string();
  }
  std::string settingsPath;
};

// Takes the next piece of the input up to a NUL byte (or its end).
std::string_view nextPiece(std::string_view& rest) {
  const auto end = rest.find('\0');
  const auto piece = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return piece;
}

void checkLimits(const SignInLimits& l) {
  if (l.delaySeconds < 0 || l.delaySeconds > 60 || l.longestDelaySeconds < 0 || l.longestDelaySeconds > 600 ||
      l.accountLockFailures < 1 || l.accountLockFailures > 1000 || l.addressLockFailures < 1 ||
      l.addressLockFailures > 10000 || l.lockMinutes < 1 || l.lockMinutes > 1440) {
    std::abort();
  }
}

void checkRefusal(const std::string& refusal, const SignInLimits& l) {
  if (refusal.empty()) return;
  const std::string head = "登录失败次数过多，请 ", tail = " 分钟后再试";
  if (!refusal.starts_with(head) || !refusal.ends_with(tail)) std::abort();
  const std::string number = refusal.substr(head.size(), refusal.size() - head.size() - tail.size());
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) std::abort();
  const long minutes = std::stol(number);
  if (minutes < 1 || minutes > l.lockMinutes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::ofstream(world.settingsPath, std::ios::binary | std::ios::trunc) << nextPiece(rest);
  SignInLimits limits;
  try {
    limits = loadInstallationSettings(world.settingsPath).signInThrottle;
  } catch (const Error& e) {
    if (e.text().find(world.settingsPath) == std::string::npos) std::abort();
    return 0;
  }
  checkLimits(limits);

  service::SignInThrottle throttle(limits);
  platform::LocalDateTime at{2025, 3, 1, 9, 0, 0};
  int steps = 0;
  while (!rest.empty() && steps++ < 64) {
    const auto op = static_cast<unsigned char>(rest.front());
    rest.remove_prefix(1);
    // Up to seven minutes on, in seconds, within the day.
    const int ahead = (op >> 2) * 7;
    at.second += ahead % 60;
    at.minute += ahead / 60 + at.second / 60;
    at.second %= 60;
    at.hour = (at.hour + at.minute / 60) % 24;
    at.minute %= 60;
    const platform::LocalTimeOverride clock(at);
    const std::string name(nextPiece(rest));
    const std::string address(nextPiece(rest));
    switch (op & 3) {
      case 0:
      case 1: {
        const auto decision = throttle.before(name, address);
        if (decision.delay < std::chrono::milliseconds(0) ||
            decision.delay > std::chrono::seconds(limits.longestDelaySeconds))
          std::abort();
        checkRefusal(decision.refusal, limits);
        if (!decision.refusal.empty() && decision.delay.count() != 0) std::abort();
        break;
      }
      case 2: throttle.failed(name, address); break;
      default: throttle.succeeded(name, address); break;
    }
  }
  return 0;
}
