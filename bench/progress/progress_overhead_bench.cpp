// What reporting progress costs the customer export and the backup: each run with no work (as an
// old caller runs it) and as a work whose reports go to a sink that formats them as a host does,
// alternately, several rounds; prints the medians and the fastest runs side by side with their
// differences (on a shared machine the fastest run is the steadier figure).
//   progress_overhead_bench DATA_DIR [ROUNDS]
// DATA_DIR is a filled data directory (the stress set); it is only read, and the workbooks and
// packages go to a temporary directory.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/work.h"
#include "database/database.h"
#include "database/rows.h"
#include "database/sql.h"
#include "service/frame.h"
#include "service/service.h"
#include "service/startup.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

void signInAdmin() {
  auto conn = database::connect();
  database::Statement q(conn, "SELECT " + database::selectList<model::SysUser>() + " FROM sys_user WHERE id = 1");
  if (!q.step()) throw Error("no administrator");
  service::SetUser(database::readRecord<model::SysUser>(q));
}

double timed(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::atomic<long> gReports{0};

// Runs fn plainly, or as a work whose reports are formatted like the hosts format them.
double run(bool reporting, const std::function<void()>& fn) {
  if (!reporting) return timed(fn);
  static int n = 0;
  work::Registered registered("bench." + std::to_string(++n));
  return timed([&] {
    fn();
    registered.work().finish(true);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: progress_overhead_bench DATA_DIR [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  work::setSink([](const work::Report& r) {
    const nlohmann::json body{{"id", r.id}, {"phase", r.phase}, {"done", r.done}, {"total", r.total}, {"last", r.last}};
    const std::string text = body.dump();
    if (!text.empty()) gReports.fetch_add(1);
  });
  service::startServices(argv[1]);
  signInAdmin();
  service::Service svc;
  testing::TempDir out;

  struct Case {
    const char* name;
    std::function<void()> call;
    std::vector<double> off, on;
  };
  std::vector<Case> cases;
  cases.push_back({"customer export", [&] {
                     svc.ExportCustomers(out.file("customers.xlsx"));
                   }, {}, {}});
  cases.push_back({"backup", [&] {
                     svc.CreateBackup(out.file("backup"));
                     fs::remove_all(out.path() / "backup");
                   }, {}, {}});
  for (auto& c : cases) run(false, c.call);  // warm the page cache once
  for (int round = 0; round < rounds; ++round) {
    for (auto& c : cases) {
      // Alternate which goes first, so neither always meets a warmer cache.
      const bool onFirst = round % 2 == 1;
      if (onFirst) c.on.push_back(run(true, c.call));
      c.off.push_back(run(false, c.call));
      if (!onFirst) c.on.push_back(run(true, c.call));
    }
  }
  std::printf("%d rounds, %ld reports in all\n", rounds, gReports.load());
  std::printf("%-16s %-8s %12s %12s %10s\n", "", "", "reports off", "reports on", "overhead");
  for (const auto& c : cases) {
    const double off = median(c.off), on = median(c.on);
    const double fastOff = *std::min_element(c.off.begin(), c.off.end());
    const double fastOn = *std::min_element(c.on.begin(), c.on.end());
    std::printf("%-16s %-8s %10.3f s %10.3f s %+9.2f%%\n", c.name, "median", off, on, (on - off) / off * 100.0);
    std::printf("%-16s %-8s %10.3f s %10.3f s %+9.2f%%\n", "", "fastest", fastOff, fastOn,
                (fastOn - fastOff) / fastOff * 100.0);
  }
  // The same reporting alone, free of the disk and of other processes' noise: as many steps as
  // the export's rows and the backup's chunks, through the same sink.
  {
    const std::uint64_t steps = 200000;
    work::Registered registered("bench.steps");
    registered.work().phase("rows", steps);
    const double spent = timed([&] {
      for (std::uint64_t i = 0; i < steps; ++i) work::advance(1);
      registered.work().finish(true);
    });
    std::printf("reporting alone: %llu steps in %.2f ms (%.1f ns a step, %.3f%% of the export's median)\n",
                static_cast<unsigned long long>(steps), spent * 1000, spent * 1e9 / static_cast<double>(steps),
                spent / median(cases[0].off) * 100.0);
  }
  service::stopServices();
  return 0;
}
