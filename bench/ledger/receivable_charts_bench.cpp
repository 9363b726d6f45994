// The home screen's receivables charts on a large data set: the operation through the dispatcher
// (read from the tallies its triggers keep) beside the same three answers taken straight from
// the ledger's rows by plain SQL, on the same file in the same run. Prints the median of each
// and the ratio, for the administrator and for a staff user.
//   receivable_charts_bench --data-dir DIR   (a data set made by bench/stress/stress_generate)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "plain_sqlite.h"
#include "database/database.h"
#include "platform/clock.h"
#include "service/service.h"

namespace {

using Clock = std::chrono::steady_clock;

using velmora::bench::medianMs;
using Plain = velmora::bench::PlainSqlite;

// The three answers from the ledger's rows: sums by month of the last twelve, each owing
// project's first unpaid instalment by a running total, the customers owing most.
void plainCharts(const Plain& plain, const std::string& today, const std::string& firstMonth,
                 const std::string& ownerCondition) {
  plain.run("SELECT substr(pl.plan_date, 1, 7) AS m, SUM(pl.plan_amount) FROM project_payment_plan pl "
            "JOIN project p ON p.id = pl.project_id WHERE p.is_delete = 0" + ownerCondition +
                " AND pl.plan_date >= ? AND pl.plan_date <= ? GROUP BY m",
            {firstMonth + "-01", today.substr(0, 7) + "-31"});
  plain.run("SELECT substr(r.real_date, 1, 7) AS m, SUM(r.real_amount) FROM project_payment_record r "
            "JOIN project p ON p.id = r.project_id WHERE p.is_delete = 0" + ownerCondition +
                " AND r.real_date >= ? AND r.real_date <= ? GROUP BY m",
            {firstMonth + "-01", today.substr(0, 7) + "-31"});
  const std::string owing =
      "SELECT p.id, p.customer_id, p.contract_amount - COALESCE((SELECT SUM(r.real_amount) FROM "
      "project_payment_record r WHERE r.project_id = p.id), 0) AS due, COALESCE((SELECT SUM(r.real_amount) FROM "
      "project_payment_record r WHERE r.project_id = p.id), 0) AS got FROM project p WHERE p.is_delete = 0" +
      ownerCondition;
  plain.run("WITH owing AS (" + owing + "), unpaid AS (SELECT o.id, MIN(c.plan_date) AS d FROM owing o JOIN (SELECT "
            "pl.project_id, pl.plan_date, SUM(pl.plan_amount) OVER (PARTITION BY pl.project_id ORDER BY pl.plan_date, "
            "pl.id) AS covered FROM project_payment_plan pl) c ON c.project_id = o.id WHERE o.due > 0.005 AND "
            "c.covered > o.got + 0.005 GROUP BY o.id) SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM project_payment_plan "
            "x WHERE x.project_id = o.id) THEN 'noPlan' WHEN u.d IS NULL OR u.d > ?1 THEN 'notDue' WHEN julianday(?1) "
            "- julianday(u.d) <= 30 THEN 'days1To30' WHEN julianday(?1) - julianday(u.d) <= 90 THEN 'days31To90' WHEN "
            "julianday(?1) - julianday(u.d) <= 180 THEN 'days91To180' ELSE 'daysOver180' END AS bucket, SUM(o.due), "
            "COUNT(*) FROM owing o LEFT JOIN unpaid u ON u.id = o.id WHERE o.due > 0.005 GROUP BY bucket",
            {today});
  plain.run("WITH owing AS (" + owing + ") SELECT o.customer_id, c.name, SUM(o.due) AS d FROM owing o JOIN customer c "
            "ON c.id = o.customer_id AND c.is_delete = 0 WHERE o.due > 0.005 GROUP BY o.customer_id ORDER BY d DESC "
            "LIMIT 10",
            {});
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--data-dir") == 0) dir = argv[i + 1];
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: receivable_charts_bench --data-dir DIR\n");
    return 2;
  }
  const std::string dbPath = dir + "/velmora.db";
  const auto openStart = Clock::now();
  velmora::database::Init(dbPath, dir + "/attachment");
  std::printf("opening, with any schema steps: %.0f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - openStart).count());
  velmora::service::Service service;
  velmora::bridge::Dispatcher dispatcher(service);
  const Plain plain(dbPath);
  const std::string staffId = plain.text("SELECT id FROM sys_user WHERE username = 'staff01'");
  const std::string today = velmora::platform::today();
  const std::string firstMonth = plain.text("SELECT strftime('%Y-%m', '" + today + "', 'start of month', '-11 months')");

  std::printf("%-28s %12s %12s %7s\n", "charts", "service ms", "plain ms", "ratio");
  for (const bool staff : {false, true}) {
    auto login = staff ? R"(["staff01","stress123"])" : R"(["admin","tulip4Rx"])";
    if (!dispatcher.call("Login", login).ok) {
      std::fprintf(stderr, "cannot sign in\n");
      return 1;
    }
    const double viaService = medianMs([&] {
      auto reply = dispatcher.call("GetReceivableCharts", "[]");
      if (!reply.ok) {
        std::fprintf(stderr, "GetReceivableCharts: %s\n", reply.error.c_str());
        std::abort();
      }
    }, 15);
    const std::string owner = staff ? " AND p.owner_user_id = " + staffId : "";
    const double viaPlain = medianMs([&] { plainCharts(plain, today, firstMonth, owner); }, 5);
    std::printf("%-28s %12.2f %12.2f %7.3f\n", staff ? "GetReceivableCharts (staff)" : "GetReceivableCharts (admin)",
                viaService, viaPlain, viaService / viaPlain);
  }
  velmora::database::Close();
  return 0;
}
