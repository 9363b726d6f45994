// One step of the workbook benchmark, in a process of its own so that its peak memory is its own:
//   workbook_bench seed DIR N      a ledger in DIR/velmora.db with N customers
//   workbook_bench export DIR      the administrator exports the customer list to DIR/export.xlsx
//   workbook_bench export-projects DIR   the administrator exports the project summary to DIR/projects.xlsx
//   workbook_bench import DIR      the administrator imports DIR/import.xlsx into DIR/import/velmora.db
//   workbook_bench read FILE       the workbook reader alone reads the first sheet of FILE
// Each step prints "seconds=S peak_kb=K rows=R"; a read the reader refuses adds "refused=CAUSE".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "base/installation_settings.h"
#include "database/database.h"
#include "database/rows.h"
#include "database/sql.h"
#include "model/account.h"
#include "xlsx/workbook_reader.h"
#include "service/frame.h"
#include "service/service.h"

namespace {

using namespace velmora;

void signInAdmin() {
  auto conn = database::connect();
  database::Statement query(conn, "SELECT " + database::selectList<model::SysUser>() + " FROM sys_user WHERE id = 1");
  if (!query.step()) throw Error("no administrator");
  service::SetUser(database::readRecord<model::SysUser>(query));
}

void seed(const std::string& dir, long count) {
  database::Init(dir + "/velmora.db", dir + "/attachment");
  auto conn = database::connect();
  database::Transaction tx(conn);
  const char* types[] = {"潜在客户", "工程客户", "商贸客户", "维保客户"};
  const char* levels[] = {"A", "B", "C"};
  for (long i = 1; i <= count; ++i) {
    database::Statement insert(conn,
                               "INSERT INTO customer (name, type, contact_name, phone, address, source, tags, level, "
                               "owner_user_id, remark) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?)");
    insert.bindAll("茂名华信工程有限公司第" + std::to_string(i) + "分公司", types[i % 4], "王工" + std::to_string(i % 97),
                   std::to_string(13800000000L + i), "广东省茂名市茂南区油城路" + std::to_string(i % 500) + "号",
                   "老客户转介绍", "重点客户,长期合作", levels[i % 3], "备注说明" + std::to_string(i));
    insert.run();
  }
  tx.commit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: workbook_bench seed|export|export-projects|import DIR [N] | read FILE\n");
    return 2;
  }
  const std::string step = argv[1];
  const std::string dir = argv[2];
  try {
    setInstallationSettings({});
    long rows = 0;
    std::string refused;
    // The clock starts once the database is open: opening a new one hashes the administrator's
    // password, which is no part of the work measured.
    auto start = std::chrono::steady_clock::now();
    if (step == "seed") {
      seed(dir, argc > 3 ? std::atol(argv[3]) : 100000);
    } else if (step == "export") {
      database::Init(dir + "/velmora.db", dir + "/attachment");
      signInAdmin();
      start = std::chrono::steady_clock::now();
      rows = static_cast<long>(service::Service().ExportCustomers(dir + "/export.xlsx").rowCount);
    } else if (step == "export-projects") {
      database::Init(dir + "/velmora.db", dir + "/attachment");
      signInAdmin();
      start = std::chrono::steady_clock::now();
      rows = static_cast<long>(service::Service().ExportProjectSummary(dir + "/projects.xlsx").rowCount);
    } else if (step == "import") {
      std::filesystem::create_directories(dir + "/import");
      database::Init(dir + "/import/velmora.db", dir + "/import/attachment");
      signInAdmin();
      start = std::chrono::steady_clock::now();
      const auto result = service::Service().ImportCustomers(dir + "/import.xlsx");
      rows = static_cast<long>(result.success);
      if (result.failed != 0) std::fprintf(stderr, "%lld rows failed\n", static_cast<long long>(result.failed));
    } else if (step == "read") {
      try {
        xlsx::WorkbookReader reader(argv[2]);
        if (!reader.sheetNames().empty()) rows = static_cast<long>(reader.readRows(reader.sheetNames().front()).size());
      } catch (const Error& e) {
        refused = e.text();
      }
    } else {
      std::fprintf(stderr, "unknown step %s\n", step.c_str());
      return 2;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f peak_kb=%ld rows=%ld%s%s\n", seconds, usage.ru_maxrss, rows,
                refused.empty() ? "" : " refused=", refused.c_str());
    database::Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
