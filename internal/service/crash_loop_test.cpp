// The program killed with SIGKILL at random moments while it writes the ledger and attachments,
// while it makes backups, and while it restores one, 100 rounds on one data directory. After each
// restart: the database passes its integrity check, every write that was answered is there (or was
// undone by a restore that was answered after it), a restore cut short is entirely applied or not
// at all, and no temporary file or staging directory is left, in the data directory or in the
// system's temporary directory; an exported workbook is whole or the one before. Backups, restores,
// imports and exports run as works that a thread of the child cancels at random moments, so
// cancels and kills meet in every state.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "base/installation_settings.h"
#include "base/work.h"
#include "database/database.h"
#include "database/rows.h"
#include "database/sql.h"
#include "platform/data_swap.h"
#include "platform/fault_injection.h"
#include "platform/clock.h"
#include "service/auto_backup_run.h"
#include "service/frame.h"
#include "service/service.h"
#include "service/sign_in_refusals.h"
#include "service/startup.h"
#include "testing/run_script.h"
#include "testing/temp_dir.h"
#include "xlsx/workbook_reader.h"

namespace velmora {
namespace {

// The trigram indexes agree with the rows they stand for: their structure checks out, the rows they
// hold as live and as voided are those of the ledger (a project only with its customer row), and
// the newest customers and projects are found by their own names, with their owners.
bool searchIndexesAgree(database::ConnectionLock& conn) {
  static const char* const kChecks[] = {
      "INSERT INTO customer_search_fts(customer_search_fts) VALUES ('integrity-check')",
      "INSERT INTO project_summary_fts(project_summary_fts) VALUES ('integrity-check')",
  };
  for (const char* check : kChecks) database::execute(conn, check);
  const auto ids = [&](const std::string& sql) {
    std::set<std::int64_t> out;
    database::Statement rows(conn, sql);
    while (rows.step()) out.insert(rows.columnInt(0));
    return out;
  };
  const std::string withCustomer = " FROM project p WHERE EXISTS (SELECT 1 FROM customer c WHERE c.id = p.customer_id)";
  const bool flags =
      ids("SELECT rowid FROM customer_search_fts WHERE customer_search_fts MATCH 'tags : live'") ==
          ids("SELECT id FROM customer WHERE is_delete = 0") &&
      ids("SELECT rowid FROM customer_search_fts WHERE customer_search_fts MATCH 'tags : void'") ==
          ids("SELECT id FROM customer WHERE is_delete <> 0") &&
      ids("SELECT rowid FROM project_summary_fts WHERE project_summary_fts MATCH 'tags : live'") ==
          ids("SELECT p.id" + withCustomer + " AND p.is_delete = 0") &&
      ids("SELECT rowid FROM project_summary_fts WHERE project_summary_fts MATCH 'tags : void'") ==
          ids("SELECT p.id" + withCustomer + " AND p.is_delete <> 0");
  const auto phrase = [](const std::string& row, const std::string& text) {
    return "'{hay} : \"' || replace(lower(" + row + "." + text + "), '\"', '\"\"') || '\" AND tags : \"u' || " + row +
           ".owner_user_id || '.\"'";
  };
  // A query of its own for each row: the newest rows, which the last writes before a kill made.
  const bool texts =
      ids("SELECT c.id FROM (SELECT * FROM customer ORDER BY id DESC LIMIT 300) c WHERE length(c.name) >= 3 AND NOT "
          "EXISTS (SELECT 1 FROM customer_search_fts x WHERE x.customer_search_fts MATCH " + phrase("c", "name") +
          " AND x.rowid = c.id)").empty() &&
      ids("SELECT p.id FROM (SELECT * FROM project ORDER BY id DESC LIMIT 300) p WHERE EXISTS (SELECT 1 FROM customer c "
          "WHERE c.id = p.customer_id) AND length(p.project_name) >= 3 AND NOT EXISTS (SELECT 1 FROM "
          "project_summary_fts x WHERE x.project_summary_fts MATCH " + phrase("p", "project_name") +
          " AND x.rowid = p.id)").empty();
  return flags && texts;
}

namespace fs = std::filesystem;

constexpr int kRounds = 100;
constexpr const char* kPackageMarker = "PKG-MARKER";
constexpr const char* kImportPrefix = "IMPORT-";
constexpr const char* kMovedVisit = "2025-04-01";

void signInAdmin() {
  auto conn = database::connect();
  database::Statement q(conn, "SELECT " + database::selectList<model::SysUser>() + " FROM sys_user WHERE id = 1");
  if (!q.step()) throw Error("no administrator");
  service::SetUser(database::readRecord<model::SysUser>(q));
}

// The names in a directory; the database's own -wal and -shm files come and go with its connections.
std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  if (fs::exists(dir))
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (!name.ends_with("-wal") && !name.ends_with("-shm")) names.insert(name);
    }
  return names;
}

std::map<std::string, std::string> filesBelow(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    files[fs::relative(it->path(), root).string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// What the child answered, one line per acknowledged step, written to a pipe as soon as the call
// has returned: "customer ID", "follow ID", "moved ID" (its visit rescheduled), "visited ID",
// "project ID", "record ID", "log ID", "refusal ID" (a refused sign-in on record), "file PATH",
// "backup PATH", "restoring" before a restore and "restored" after it returned.
class Acks {
 public:
  explicit Acks(int fd) : fd_(fd) {}
  void say(const std::string& kind, const std::string& what) const {
    const std::string line = kind + " " + what + "\n";
    if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(4);
  }

 private:
  int fd_;
};

// One cycle of ledger writes that touch every kind of row and the attachment store.
void writeCycle(service::Service& svc, const Acks& acks, const std::string& tag, const fs::path& source) {
  model::Customer customer;
  customer.name = "W-" + tag;
  const auto customerId = svc.SaveCustomer(customer);
  acks.say("customer", std::to_string(customerId));
  // A refused sign-in's record, at a moment of its own: the automatic backups' clock moves on.
  acks.say("refusal", std::to_string(service::recordSignInRefusal("W-" + tag, "10.0.0.1", "账号或密码错误",
                                                                  {2025, 3, 1, 9, 0, 0})));
  model::CustomerFollow follow;
  follow.customerId = customerId;
  follow.content = "回访 " + tag;
  follow.followType = "电话";
  follow.nextVisitTime = "2025-03-20";
  const auto followId = svc.AddFollow(follow);
  acks.say("follow", std::to_string(followId));
  svc.RescheduleFollowVisit(followId, kMovedVisit);
  acks.say("moved", std::to_string(followId));
  svc.MarkFollowVisited(followId);
  acks.say("visited", std::to_string(followId));
  model::Project project;
  project.customerId = customerId;
  project.projectName = "项目 " + tag;
  project.contractAmount = 1000;
  const auto projectId = svc.SaveProject(project);
  acks.say("project", std::to_string(projectId));
  model::ProjectPaymentRecord record;
  record.projectId = projectId;
  record.realDate = "2025-03-01";
  record.realAmount = 10;
  acks.say("record", std::to_string(svc.AddPaymentRecord(record)));
  model::ProjectPaymentPlan plan;
  plan.projectId = projectId;
  plan.planDate = "2025-02-01";
  plan.planAmount = 400;
  svc.AddPaymentPlan(plan);
  model::ProjectLog log;
  log.projectId = projectId;
  log.content = "日志 " + tag;
  acks.say("log", std::to_string(svc.AddProjectLog(log)));
  acks.say("file", svc.UploadProjectAttachment(projectId, source.string()).savePath);
}

enum class Round { writes, backups, restores, imports, autoBackups };

// Runs long calls as works and cancels the running one now and then from a thread of its own.
class RandomCanceller {
 public:
  explicit RandomCanceller(int round) : round_(round), rng_(static_cast<unsigned>(round) * 7919u) {
    thread_ = std::thread([this] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng_() % 120));
        work::cancel(idOf(current_.load()));
      }
    });
    thread_.detach();  // the child ends by the kill
  }
  // Runs call as the next work; false when it was cancelled, with the cancel's text in said.
  template <class Call>
  bool run(Call&& call, std::string* said = nullptr) {
    const int n = current_.load() + 1;
    work::Registered registered(idOf(n));
    current_.store(n);
    try {
      call();
    } catch (const Cancelled& e) {
      if (said != nullptr) *said = e.text();
      return false;
    }
    return true;
  }

 private:
  std::string idOf(int n) const { return "crash." + std::to_string(round_) + "." + std::to_string(n); }
  int round_;
  std::mt19937 rng_;
  std::atomic<int> current_{0};
  std::thread thread_;
};

[[noreturn]] void runChild(Round kind, int round, int fd, const fs::path& data, const fs::path& out,
                           const fs::path& package, const fs::path& source, const fs::path& book) {
  try {
    service::startServices(data.string());
    service::Service svc;
    const Acks acks(fd);
    signInAdmin();
    int cycle = 0;
    auto tag = [&] { return std::to_string(round) + "-" + std::to_string(cycle++); };
    switch (kind) {
      case Round::writes:
        for (;;) writeCycle(svc, acks, tag(), source);
      case Round::backups: {
        // The ledger keeps being written while the backups run, as a person would go on working.
        std::thread writer([&] {
          try {
            for (;;) writeCycle(svc, acks, tag(), source);
          } catch (...) {
            _exit(3);
          }
        });
        RandomCanceller canceller(round);
        for (;;) {
          std::string path;
          if (canceller.run([&] { path = svc.CreateBackup(out.string()).filePath; })) acks.say("backup", path);
        }
      }
      case Round::restores: {
        // Slowed file operations spread a restore's renames over enough time that the kill lands
        // among them as often as in the unpacking before.
        const platform::FileDelayGuard slow(2000);
        RandomCanceller canceller(round);
        for (;;) {
          writeCycle(svc, acks, tag(), source);
          acks.say("restoring", "");
          // A cancelled restore has left the data as it was.
          if (!canceller.run([&] { svc.RestoreBackup(package.string()); })) {
            acks.say("unrestored", "");
            continue;
          }
          acks.say("restored", "");
          signInAdmin();
        }
      }
      case Round::imports:
        // Whole imports, one after another: what one answered it wrote must outlive the kill.
        // A cancelled one keeps the rows it says it wrote. Each is followed by an export of the
        // customer list over the last one, which a kill or a cancel may cut anywhere.
        {
          RandomCanceller canceller(round);
          const fs::path exported = out / "exports" / "客户清单.xlsx";
          fs::create_directories(exported.parent_path());
          for (;;) {
            std::int64_t success = 0;
            std::string said;
            if (canceller.run([&] { success = svc.ImportCustomers(book.string()).success; }, &said)) {
              acks.say("imported", std::to_string(success));
            } else if (said.rfind("已导入 ", 0) == 0) {
              acks.say("imported", std::to_string(std::stoll(said.substr(std::string("已导入 ").size()))));
            }
            if (canceller.run([&] { svc.ExportCustomers(exported.string()); })) acks.say("exported", "");
          }
        }
      case Round::autoBackups: {
        // Automatic backups on demand beside the writes, each at a moment of its own.
        fs::create_directories(out / "auto");
        svc.SaveAutoBackupSettings({true, (out / "auto").string(), 3});
        std::thread writer([&] {
          try {
            for (;;) writeCycle(svc, acks, tag(), source);
          } catch (...) {
            _exit(3);
          }
        });
        for (int n = 0;; ++n) {
          const platform::LocalTimeOverride clock({2030 + round, 1, 1 + n / 86400 % 28, n / 3600 % 24, n / 60 % 60, n % 60});
          acks.say("auto", svc.RunAutoBackup().fileName);
        }
      }
    }
  } catch (...) {
  }
  _exit(3);
}

// The writes that must be present after a restart, by kind.
struct Expected {
  std::map<std::string, std::set<std::string>> rows;  // table -> ids
  std::set<std::string> files;                        // stored paths
  bool restoring = false;                             // a restore had begun and not answered
  std::int64_t imported = 0;                          // customers the answered imports wrote
  // follow-up id -> the next visit dates it may hold: after an answered reschedule the moved date
  // or, if the kill came after the next step's write, none; after an answered "visited" none.
  std::map<std::string, std::set<std::string>> visits;
  void clear() {
    rows.clear();
    visits.clear();
    files.clear();
    imported = 0;
  }
};

const std::map<std::string, std::string> kTables = {
    {"customer", "customer"}, {"follow", "customer_follow"}, {"project", "project"},
    {"record", "project_payment_record"}, {"log", "project_log"}, {"refusal", "sign_in_refusal"}};

std::set<std::string> idsOf(database::ConnectionLock& conn, const std::string& table) {
  std::set<std::string> ids;
  database::Statement q(conn, "SELECT id FROM " + table);
  while (q.step()) ids.insert(std::to_string(q.columnInt(0)));
  return ids;
}

fs::path storedFile(const fs::path& data, std::string stored) {
  for (auto& c : stored)
    if (c == '\\') c = '/';
  return data / stored;
}

// The atomic writer's temporaries (".zvr_…tmp") in a folder.
std::size_t temporariesIn(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& name : namesIn(dir)) n += name.rfind(".zvr_", 0) == 0 ? 1 : 0;
  return n;
}

// The package check of the automatic backup, run with the services started on the data.
std::string errorOfVerifying(const fs::path& package) {
  try {
    service::auto_backup::verifyPackage(package);
    return "";
  } catch (const Error& e) {
    return e.text();
  }
}

TEST(CrashLoopTest, KilledWritesBackupsAndRestoresLoseNothingAnsweredAndLeaveNothingBehind) {
  testing::TempDir scratch;
  const fs::path data = scratch.path() / "data";
  const fs::path out = scratch.path() / "out";
  const fs::path tmp = scratch.path() / "tmp";
  const fs::path source = scratch.path() / "合同 扫描件.pdf";
  const fs::path book = scratch.path() / "导入客户.xlsx";
  fs::create_directories(data);
  fs::create_directories(tmp);
  std::ofstream(source, std::ios::binary) << std::string(4000, 'x');  // thousands are uploaded
  // The program's own temporary files land here, so that what a killed run leaves is seen.
  const std::string oldTmp = getenv("TMPDIR") ? getenv("TMPDIR") : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  setInstallationSettings({});
  std::mt19937 rng(20250311);

  // The package every restore round puts back: one customer and one attachment.
  fs::path package;
  std::set<std::string> cleanNames;
  std::map<std::string, std::string> packageFiles;
  {
    service::startServices(data.string());
    service::Service svc;
    signInAdmin();
    model::Customer marker;
    marker.name = kPackageMarker;
    const auto id = svc.SaveCustomer(marker);
    svc.UploadCustomerAttachment(id, source.string());
    package = scratch.path() / "restore-me.zip";
    fs::rename(svc.CreateBackup(out.string()).filePath, package);
    packageFiles = filesBelow(data / "attachment");
    cleanNames = namesIn(data);
    // The workbook the import rounds read: the program's own template, its example row replaced by
    // thirty customers, written by an independent writer.
    svc.DownloadCustomerImportTemplate(book.string());
    const fs::path fill = scratch.path() / "fill_book.py";
    std::ofstream(fill) << "import sys, openpyxl\n"
                           "b = openpyxl.load_workbook(sys.argv[1]); s = b.active\n"
                           "s.delete_rows(2, s.max_row)\n"
                           "for i in range(30): s.append([f'" << kImportPrefix << "{i}', '工程客户'])\n"
                           "b.save(sys.argv[1])\n";
    testing::runPython(fill.string(), {book.string()});
    service::stopServices();
  }

  Expected expected;
  int survived = 0, restoresCut = 0, restoresApplied = 0, restoresCancelled = 0;
  long acknowledged = 0, importedAnswered = 0, exportsAnswered = 0;
  for (int round = 0; round < kRounds; ++round) {
    const Round kinds[] = {Round::writes, Round::backups, Round::restores, Round::imports, Round::autoBackups};
    const Round kind = kinds[round % 5];
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      runChild(kind, round, fds[1], data, out, package, source, book);
    }
    ::close(fds[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + rng() % 400));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child stopped by itself, status " << status
                                     << "; it said:\n" << said;

    std::istringstream lines(said);
    for (std::string kindWord, what; lines >> kindWord;) {
      std::getline(lines, what);
      if (!what.empty() && what.front() == ' ') what.erase(0, 1);
      ++acknowledged;
      if (kTables.count(kindWord)) {
        expected.rows[kindWord].insert(what);
      } else if (kindWord == "moved") {
        expected.visits[what] = {kMovedVisit, ""};
      } else if (kindWord == "visited") {
        expected.visits[what] = {""};
      } else if (kindWord == "file") {
        expected.files.insert(what);
      } else if (kindWord == "imported") {
        expected.imported += std::stoll(what);
        importedAnswered += std::stoll(what);
      } else if (kindWord == "exported") {
        ++exportsAnswered;
      } else if (kindWord == "restoring") {
        expected.restoring = true;
      } else if (kindWord == "restored") {
        expected.restoring = false;
        expected.clear();
      } else if (kindWord == "unrestored") {
        expected.restoring = false;
        ++restoresCancelled;
      }
    }

    SCOPED_TRACE("round " + std::to_string(round));
    service::startServices(data.string());
    std::string integrity;
    std::set<std::string> customerNames;
    std::map<std::string, std::set<std::string>> found;
    std::map<std::string, std::string> visitDates;
    std::int64_t importedFound = 0;
    bool talliesAgree = false;
    bool indexesAgree = false;
    {
      auto conn = database::connect();
      database::Statement check(conn, "PRAGMA integrity_check");
      integrity = check.step() ? check.columnText(0) : "";
      database::Statement names(conn, "SELECT name FROM customer");
      while (names.step()) customerNames.insert(names.columnText(0));
      for (const auto& [kindWord, table] : kTables) found[kindWord] = idsOf(conn, table);
      database::Statement visits(conn, "SELECT id, next_visit_time FROM customer_follow");
      while (visits.step()) visitDates[std::to_string(visits.columnInt(0))] = visits.columnText(1);
      database::Statement imported(conn, "SELECT COUNT(*) FROM customer WHERE name LIKE ?");
      imported.bind(1, std::string(kImportPrefix) + "%");
      importedFound = imported.step() ? imported.columnInt(0) : 0;
      // The receivables tallies kept by triggers agree with the rows they stand for.
      database::Statement tallies(
          conn,
          "SELECT (SELECT total(planned_cents) FROM receivable_month WHERE is_delete = 0) = (SELECT "
          "total(ROUND(pl.plan_amount * 100)) FROM project_payment_plan pl JOIN project p ON p.id = pl.project_id "
          "WHERE p.is_delete = 0) AND (SELECT total(received_cents) FROM receivable_month WHERE is_delete = 0) = "
          "(SELECT total(ROUND(r.real_amount * 100)) FROM project_payment_record r JOIN project p ON p.id = "
          "r.project_id WHERE p.is_delete = 0) AND (SELECT total(due_cents) FROM project_receivable) = (SELECT "
          "total(due_cents) FROM project_due_tally WHERE is_delete = 0) AND (SELECT COUNT(*) FROM "
          "project_receivable) = (SELECT COUNT(*) FROM project)");
      talliesAgree = tallies.step() && tallies.columnInt(0) == 1;
      indexesAgree = searchIndexesAgree(conn);
    }
    service::stopServices();
    const auto files = filesBelow(data / "attachment");

    // A restore that had begun: its data set is in place whole, or the old one is.
    const bool packageInPlace = customerNames == std::set<std::string>{kPackageMarker};
    if (expected.restoring) {
      ++restoresCut;
      if (packageInPlace) {
        ++restoresApplied;
        EXPECT_EQ(files, packageFiles) << "the package's database came back without its attachments";
        expected.clear();
      }
      expected.restoring = false;
    }
    if (packageInPlace && expected.rows.empty()) {
      EXPECT_EQ(files, packageFiles);
    }

    bool ok = integrity == "ok" && talliesAgree && indexesAgree;
    EXPECT_TRUE(indexesAgree) << "the trigram indexes differ from the rows";
    EXPECT_EQ(integrity, "ok");
    EXPECT_TRUE(talliesAgree) << "the receivables tallies differ from the rows";
    for (const auto& [kindWord, ids] : expected.rows)
      for (const auto& id : ids) {
        const bool there = found[kindWord].count(id) > 0;
        ok = ok && there;
        EXPECT_TRUE(there) << "answered " << kindWord << " " << id << " is gone";
      }
    for (const auto& [id, allowed] : expected.visits) {
      const auto date = visitDates.find(id);
      const bool kept = date != visitDates.end() && allowed.count(date->second) > 0;
      ok = ok && kept;
      EXPECT_TRUE(kept) << "follow-up " << id << " lost its answered next visit change";
    }
    // An import cut by the kill may have written groups it never answered: at least the answered.
    ok = ok && importedFound >= expected.imported;
    EXPECT_GE(importedFound, expected.imported) << "customers of answered imports are gone";
    for (const auto& stored : expected.files) {
      const bool there = fs::exists(storedFile(data, stored));
      ok = ok && there;
      EXPECT_TRUE(there) << "answered upload " << stored << " is gone";
    }
    // A killed backup leaves its temporary in the backup folder; the next backup there removes it,
    // so at most the last kill's is ever found.
    EXPECT_LE(temporariesIn(out), 1u) << "temporaries of killed backups pile up in the backup folder";
    // Every file under the automatic packages' pattern is a whole package that opens; what a kill
    // cut short is in the work folder, at most one temporary of it.
    const fs::path autoFolder = out / "auto";
    if (fs::exists(autoFolder)) {
      for (const auto& name : namesIn(autoFolder)) {
        if (!service::auto_backup::isPackageName(name)) continue;
        const std::string verdict = errorOfVerifying(autoFolder / name);
        ok = ok && verdict.empty();
        EXPECT_EQ(verdict, "") << name;
      }
      EXPECT_LE(temporariesIn(autoFolder / std::string(service::auto_backup::kWorkFolder)), 1u);
    }
    // The exported customer list, when there is one, is a whole workbook; a killed export leaves
    // at most its temporary, which the next export there removes.
    const fs::path exports = out / "exports";
    if (fs::exists(exports / "客户清单.xlsx")) {
      std::string verdict;
      try {
        const auto rows = xlsx::WorkbookReader(exports / "客户清单.xlsx").readRows("客户清单");
        if (rows.empty() || rows[0].text(1) != "客户名称") verdict = "no header row";
      } catch (const Error& e) {
        verdict = e.text();
      }
      ok = ok && verdict.empty();
      EXPECT_EQ(verdict, "") << "the exported customer list is not a whole workbook";
    }
    EXPECT_LE(temporariesIn(exports), 1u) << "temporaries of killed exports pile up in the export folder";
    const auto names = namesIn(data);
    EXPECT_EQ(names, cleanNames) << "something was left in the data directory";
    EXPECT_EQ(namesIn(tmp), std::set<std::string>{}) << "something was left in the temporary directory";
    ok = ok && names == cleanNames && namesIn(tmp).empty();
    survived += ok;
    if (!ok) fs::remove_all(tmp), fs::create_directories(tmp);  // one failure reported once
  }
  {
    service::startServices(data.string());
    service::Service svc;
    signInAdmin();
    svc.CreateBackup(out.string());
    svc.ExportCustomers((out / "exports" / "客户清单.xlsx").string());
    service::stopServices();
  }
  EXPECT_EQ(temporariesIn(out), 0u) << "a backup left the temporaries of killed ones beside its package";
  EXPECT_EQ(temporariesIn(out / "exports"), 0u) << "an export left the temporaries of killed ones beside it";
  if (oldTmp.empty()) {
    ::unsetenv("TMPDIR");
  } else {
    ::setenv("TMPDIR", oldTmp.c_str(), 1);
  }
  std::printf("%d of %d rounds survived intact; %ld steps answered before the kills; %d restores cut by a kill, "
              "%d of them found applied; %d restores cancelled; %ld customers written by answered imports; %ld exports "
              "answered\n",
              survived, kRounds, acknowledged, restoresCut, restoresApplied, restoresCancelled, importedAnswered,
              exportsAnswered);
  EXPECT_EQ(survived, kRounds);
}

}  // namespace
}  // namespace velmora
