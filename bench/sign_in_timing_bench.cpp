// How long a refused sign-in takes, for an account that exists (wrong password), one that does
// not, and a disabled one. The three medians should be equal within noise: if they were not,
// the timing would tell a guesser which account names exist.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "base/error.h"
#include "base/installation_settings.h"
#include "database/database.h"
#include "service/service.h"
#include "testing/services_in_temp_dir.h"

namespace {

double medianMs(velmora::service::Service& svc, const char* username, int rounds) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    try {
      svc.Login(username, "wrong-password");
    } catch (const velmora::Error&) {
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  velmora::testing::ServicesInTempDir services;
  velmora::service::Service svc;
  svc.Login("admin", "tulip4Rx");
  svc.CreateUser("disabled-one", "secret1", "staff");
  svc.ToggleUserEnable(2);
  svc.Logout();
  constexpr int kRounds = 31;
  std::printf("refused sign-in, median of %d (ms)\n", kRounds);
  std::printf("  known account, wrong password  %8.2f\n", medianMs(svc, "admin", kRounds));
  std::printf("  unknown account                %8.2f\n", medianMs(svc, "no-such-account", kRounds));
  std::printf("  disabled account               %8.2f\n", medianMs(svc, "disabled-one", kRounds));
  return 0;
}
