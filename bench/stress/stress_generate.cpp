// Makes the stress set in a data directory: the program's own schema and settings, filled with a
// seeded, realistic ledger. Prints the rows per table, the time taken, the file size and the ids
// that detail benchmarks open.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "database/database.h"
#include "database/sql.h"
#include "options.h"
#include "platform/fs.h"
#include "service/startup.h"
#include "stress_set.h"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

// run() fills counts in this order and prints them by the same index.
constexpr const char* kTables[] = {"sys_user",    "customer",     "customer_follow",        "customer_quote",
                                   "project",     "project_payment_plan", "project_payment_record", "project_log",
                                   "project_attachment"};

// SQLite keeps its write-ahead log, shared memory and rollback journal beside the main file under
// these names. They must go together with it, as a leftover journal could be applied to a new
// database of the same name.
std::vector<fs::path> databaseFiles(const fs::path& dir) {
  return {dir / "velmora.db", dir / "velmora.db-wal", dir / "velmora.db-shm", dir / "velmora.db-journal"};
}

void removeDatabase(const fs::path& dir) {
  for (const auto& file : databaseFiles(dir)) {
    std::error_code ec;
    // A file that does not exist sets no error, so the companions may be absent.
    fs::remove(file, ec);
    if (ec) throw Error("删除 " + platform::pathToUtf8(file) + " 失败: " + ec.message());
  }
}

std::string idList(const std::vector<stress::BusyRecord>& records) {
  std::string text;
  for (const auto& r : records) {
    if (!text.empty()) text += ", ";
    text += std::to_string(r.id) + " (" + r.ownerName + ")";
  }
  return text;
}

// Checks the request, clears the way, starts the services so the schema and the administrator
// exist, fills, counts and reports. The order matters, as fillStressSet accepts just a newly
// created database.
int run(const stress::Options& options) {
  const fs::path dir = fs::absolute(platform::pathFromUtf8(options.dataDir));
  // Comes before anything is deleted: a scale out of range throws here and leaves an existing
  // database alone, even with --force.
  const stress::Targets targets = stress::targetsFor(options.scale);
  std::error_code ec;
  if (fs::exists(dir / "velmora.db", ec)) {
    if (!options.force) throw Error("数据目录中已有 velmora.db，不覆盖: " + platform::pathToUtf8(dir) + "（加 --force 替换它）");
    removeDatabase(dir);
  }
  platform::ensureDir(dir);

  std::printf("stress set in %s: seed %llu, scale %g\n", platform::pathToUtf8(dir).c_str(),
              static_cast<unsigned long long>(options.seed), options.scale);
  const auto start = std::chrono::steady_clock::now();
  const auto calendar = stress::Calendar::fromLocalClock();
  service::startServices(platform::pathToUtf8(dir));
  stress::FillResult result;
  std::vector<std::int64_t> counts;
  try {
    result = stress::fillStressSet(options.seed, targets, calendar, [](std::string_view step, double seconds) {
      // A string_view need not end in a null character, so its length is passed as the precision.
      std::printf("  %-24.*s %7.2f s\n", static_cast<int>(step.size()), step.data(), seconds);
      std::fflush(stdout);
    });
    // Counts are read back from the tables rather than taken from targets. For sys_user that gives
    // the administrator plus the staff, without the account fillUsers removed.
    auto conn = database::connect();
    for (const char* table : kTables) {
      database::Statement count(conn, std::string("SELECT COUNT(*) FROM ") + table);
      counts.push_back(count.step() ? count.columnInt(0) : 0);
    }
  } catch (...) {
    // A half-filled database is of no use to anyone; leave the directory without one.
    service::stopServices();
    // conn has gone with the try block and the services are stopped by now. Windows would refuse
    // to delete a file that is still open.
    removeDatabase(dir);
    throw;
  }
  // SQLite folds the write-ahead log into the main file when the last connection closes, so the
  // size is read after this stop.
  service::stopServices();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("rows\n");
  for (size_t i = 0; i < counts.size(); ++i) {
    std::printf("  %-24s %10lld\n", kTables[i], static_cast<long long>(counts[i]));
  }
  const auto bytes = fs::file_size(dir / "velmora.db");
  std::printf("generated in %.1f s; velmora.db %.1f MB\n", seconds, static_cast<double>(bytes) / 1e6);
  std::printf("busy customers (%lld follow-ups each): %s\n", static_cast<long long>(targets.followsPerBusyCustomer),
              idList(result.busyCustomers).c_str());
  std::printf("busy projects (%lld plans, %lld records, %lld logs, %lld attachments each): %s\n",
              static_cast<long long>(targets.plansPerBusyProject), static_cast<long long>(targets.recordsPerBusyProject),
              static_cast<long long>(targets.logsPerBusyProject),
              static_cast<long long>(targets.attachmentsPerBusyProject), idList(result.busyProjects).c_str());
  std::printf("owner id of customers whose account is gone: %lld\n", static_cast<long long>(result.departedUserId));
  std::printf("sign in: admin with the installation's password; staff01..staff%02lld with %s\n",
              static_cast<long long>(targets.staff), stress::kStaffPassword);
  return 0;
}

}  // namespace

// Errors thrown by parsing or by the run end up here, as a message on stderr and exit code 1, so a
// calling script can tell that no set was made.
int main(int argc, char** argv) {
  try {
    return run(stress::parseOptions(std::vector<std::string>(argv + 1, argv + argc)));
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
