// Progress and cancel of the long calls: reports in order, never past their total, the last equal
// to it; a cancel at every file operation of a call (through the fault seam's hook) or at every
// step leaves nothing behind and the data as it was.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/work.h"
#include "bridge/dispatcher.h"
#include "platform/fault_injection.h"
#include "service/attachment.h"
#include "testing/error_of.h"
#include "testing/ledger_fixture.h"
#include "testing/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;

// Every report the sink is given, by work id.
class ReportLog {
 public:
  // The sink captures this, so the destructor has to unset it before reports_ and the mutex go
  // away; a report made after that finds no sink.
  ReportLog() {
    work::setSink([this](const work::Report& r) {
      std::lock_guard lock(mutex_);
      reports_[r.id].push_back(r);
    });
  }
  ~ReportLog() { work::setSink(nullptr); }
  std::vector<work::Report> of(const std::string& id) {
    std::lock_guard lock(mutex_);
    // An id that never reported gives an empty list, which expectOrderly turns into a failure. The
    // caller gets a copy, so it can read it without the lock.
    return reports_[id];
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<work::Report>> reports_;
};

// Reports of a call that succeeded: done never falls back and never passes its total, exactly one
// last report and it is the last one, with done equal to total.
void expectOrderly(const std::vector<work::Report>& reports, const std::string& what) {
  SCOPED_TRACE(what);
  // ASSERT leaves this function on an empty list, so the back() calls below never touch one.
  ASSERT_FALSE(reports.empty());
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const auto& r = reports[i];
    EXPECT_LE(r.done, r.total) << "report " << i << " (" << r.phase << ")";
    // previous is carried over a change of phase, so a phase that started its count at zero again
    // would fail here too.
    EXPECT_GE(r.done, previous) << "report " << i << " (" << r.phase << ")";
    // Holds in both directions: with three reports the flags must be false, false, true.
    EXPECT_EQ(r.last, i + 1 == reports.size()) << "report " << i;
    previous = r.done;
  }
  EXPECT_EQ(reports.back().done, reports.back().total);
  // Without this, a call that only ever reported 0 of 0 would pass the equality above.
  EXPECT_GT(reports.back().total, 0u);
}

std::string readFile(const fs::path& path) {
  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
  // empty string, so a lost file differs from its expected content instead of throwing.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the
  // content is on disk when the function returns.
  std::ofstream(path, std::ios::binary) << content;
}

// Names in a directory and below, relative to it.
std::set<std::string> namesBelow(const fs::path& dir) {
  std::set<std::string> names;
  // The iterator would throw on a missing directory. A cancelled call may never have created its
  // target folder, and that has to count as nothing left behind.
  if (!fs::exists(dir)) return names;
  // Folders are listed as well as files, so even an empty folder left by a cancelled call shows
  // up.
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(fs::relative(e.path(), dir).string());
  return names;
}

// Gives each test a signed-in administrator, 301 customers, one project and two attachment files.
// Several expected totals below rest on these numbers, so changing the setup means changing them
// too.
class ProgressTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    service::InitAttachment(attachmentRoot());
    signInAdmin();
    for (int i = 0; i < 300; ++i) addCustomer(1, "进度客户" + std::to_string(i));
    const std::int64_t customer = addCustomer(1, "项目客户");
    project_ = addProject(customer, 1, "进度项目", 1000);
    // Both files are put straight on disk with no project_attachment row, so the table starts
    // empty. The 3 MiB one makes copies and backups long enough to be cancelled midway and counts
    // towards the size the backup must report.
    writeFile(fs::path(attachmentRoot()) / "project" / std::to_string(project_) / "20250301083000_图纸.dwg",
              std::string(3 << 20, 'd'));
    writeFile(fs::path(attachmentRoot()) / "customer" / "3" / "a.txt", "a");
  }

  // Runs the call as work `id` (its step hook, when given, runs at every step) and answers its error text.
  template <class Call>
  std::string asWork(const std::string& id, Call&& call, std::function<void(work::Work&)> hook = nullptr) {
    // The work is the current one for as long as this object lives, which is how the service code
    // finds it without being handed it. An id still registered is refused, so each call here takes
    // its own.
    work::Registered registered(id);
    if (hook) registered.work().setStepHook(std::move(hook));
    const std::string error = errorOf(call);
    // Finishing comes after the call and is told whether it succeeded; on success this makes the
    // last report, with done equal to the total.
    registered.work().finish(error.empty());
    return error;
  }

  // Runs the call as a work again and again, cancelling it at its 1st, 2nd, … file operation,
  // until a run passes every operation without the cancel taking; check(error) judges each run.
  // Answers how many runs were cancelled.
  template <class Call, class Check>
  int cancelAtEveryFileOperation(const std::string& what, Call&& call, Check&& check) {
    int cancelled = 0;
    for (long nth = 1; nth < 100000; ++nth) {
      signInAdmin();
      const std::string id = what + "." + std::to_string(nth);
      std::shared_ptr<work::Work> target;
      std::string error;
      bool fired = false;
      {
        // The block ends before check runs, so the file work of check is neither counted nor
        // cancelled. The guard is declared after the work and so destroyed first: its hook never
        // holds a pointer to a work that is gone.
        work::Registered registered(id);
        work::Work* w = &registered.work();
        platform::FileFaultGuard guard(nth, 0, [w] { w->cancel(); });
        error = errorOf(call);
        fired = guard.fired();
      }
      SCOPED_TRACE(what + ": cancel at file operation " + std::to_string(nth) + ": " + error);
      check(error);
      // A cancel can fire and still not take, when the call is past its last point of stopping;
      // such a run has no error and is not counted.
      if (!error.empty()) ++cancelled;
      // The nth operation was never reached, so every earlier one has had its turn. A call with 6
      // file operations runs 7 times: the cancel fires in runs 1 to 6, and run 7 ends the loop.
      // check therefore also sees a run that was not cancelled.
      if (!fired) break;
    }
    return cancelled;
  }

  // Content of the regular files in the data directory, by relative path. The database and its
  // side files are left out, since their bytes can change while the rows stay the same; tests
  // compare rows through count() instead.
  std::map<std::string, std::string> dataFiles() {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      const std::string n = e.path().filename().string();
      if (e.is_regular_file() && !n.ends_with("-shm") && !n.ends_with("-wal") && n.rfind("velmora.db", 0) != 0) {
        files[fs::relative(e.path(), dir.path()).string()] = readFile(e.path());
      }
    }
    return files;
  }

  std::int64_t project_ = 0;
  // Exports, packages and upload sources go here, apart from the data directory, so they do not
  // appear in dataFiles().
  testing::TempDir outside;
};

TEST(Work, ReportsAreThrottledClampedAndEndWithTheTotal) {
  ReportLog log;
  work::Work w("w.1");
  w.phase("rows", 1000);
  for (int i = 0; i < 1500; ++i) w.advance(1);  // 500 past the total: a file that grew
  w.finish(true);
  const auto reports = log.of("w.1");
  // The phase's first report and the last; the loop runs in well under the interval.
  ASSERT_GE(reports.size(), 2u);
  // Two reports are expected; the bound leaves room for a slow machine on which the interval runs
  // out once or twice. Without throttling there would be over a thousand.
  EXPECT_LE(reports.size(), 4u);
  expectOrderly(reports, "throttled");
  EXPECT_EQ(reports.back().done, 1000u);
}

TEST(Work, ACancelStopsTheNextStepUnlessTheWorkIsHeldToItsEnd) {
  work::Work w("w.2");
  w.phase("copy", 10);
  // cancel() only marks the work and answers whether it was accepted; the exception comes from the
  // next step.
  EXPECT_TRUE(w.cancel());
  EXPECT_EQ(errorOf([&] { w.advance(1); }), "已取消");
  work::Work held("w.3");
  held.holdToEnd();
  EXPECT_FALSE(held.cancel());
  EXPECT_EQ(errorOf([&] { held.advance(1); }), "");
}

TEST(Work, ACancelThatOvertakesItsCallStillStopsIt) {
  // No work of this id exists yet. The cancel is kept and applies to the work registered under it
  // next.
  EXPECT_TRUE(work::cancel("early.1"));
  work::Registered registered("early.1");
  EXPECT_EQ(errorOf([] { work::checkCancel(); }), "已取消");
  // The first registration is still in scope here, so the id is taken.
  EXPECT_EQ(errorOf([] { work::Registered again("early.1"); }), "该任务编号正在使用");
}

TEST(Work, AStepWithoutAWorkReportsNothingAndNeverStops) {
  ReportLog log;
  // A sink is set at this point, so it is the missing work alone that makes this false.
  EXPECT_FALSE(work::reporting());
  EXPECT_EQ(errorOf([] {
              work::phase("rows", 5);
              work::advance(3);
              work::checkCancel();
            }),
            "");
}

TEST(Work, AWithPrefixStepPassesACancelOnUnwrapped) {
  // The cancel tests below compare the whole error text, so a prefix added on the way up would
  // break them; an ordinary error does get its prefix.
  EXPECT_EQ(errorOf([] { withPrefix("导出客户清单失败", [] { throw Cancelled(); }); }), "已取消");
  EXPECT_EQ(errorOf([] { withPrefix("导出客户清单失败", [] { throw Error("磁盘已满"); }); }), "导出客户清单失败: 磁盘已满");
}

TEST_F(ProgressTest, EachLongCallReportsInOrderUpToItsTotal) {
  ReportLog log;
  const std::string workbook = outside.file("客户.xlsx");
  ASSERT_EQ(asWork("t.export", [&] { svc.ExportCustomers(workbook); }), "");
  expectOrderly(log.of("t.export"), "customer export");
  // One for each customer, 300 from the loop in SetUp plus the project's own; the heading row is
  // not counted.
  EXPECT_EQ(log.of("t.export").back().total, 301u);

  ASSERT_EQ(asWork("t.summary", [&] { svc.ExportProjectSummary(outside.file("汇总.xlsx")); }), "");
  expectOrderly(log.of("t.summary"), "summary export");
  EXPECT_EQ(log.of("t.summary").back().total, 1u);

  ASSERT_EQ(asWork("t.import", [&] { svc.ImportCustomers(workbook); }), "");
  expectOrderly(log.of("t.import"), "import");
  EXPECT_EQ(log.of("t.import").back().total, 301u);

  const fs::path source = outside.path() / "大文件.bin";
  writeFile(source, std::string(5 << 20, 'u'));
  ASSERT_EQ(asWork("t.upload", [&] { svc.UploadProjectAttachment(project_, source.string()); }), "");
  expectOrderly(log.of("t.upload"), "upload");
  // An upload counts bytes, not rows: 5 << 20 is 5,242,880.
  EXPECT_EQ(log.of("t.upload").back().total, std::uint64_t{5} << 20);

  const std::string stored = svc.ListProjectAttachments(project_).front().savePath;
  ASSERT_EQ(asWork("t.copy", [&] { svc.SaveAttachmentAs(stored, outside.file("副本.bin")); }), "");
  expectOrderly(log.of("t.copy"), "save a copy");

  std::string package;
  ASSERT_EQ(asWork("t.backup", [&] { package = svc.CreateBackup(outside.file("备份")).filePath; }), "");
  expectOrderly(log.of("t.backup"), "backup");
  // The 3 MiB file from SetUp and the 5 MiB upload make exactly 8 MiB; the other small file and
  // the database take the total above it.
  EXPECT_GT(log.of("t.backup").back().total, std::uint64_t{8} << 20) << "the attachments are counted";

  ASSERT_EQ(asWork("t.restore", [&] { svc.RestoreBackup(package); }), "");
  const auto restore = log.of("t.restore");
  expectOrderly(restore, "restore");
  std::vector<std::string> phases;
  for (const auto& r : restore) phases.push_back(r.phase);
  // Each phase opens with a report of its own despite the throttling, and the final report carries
  // the phase then current, hence swap twice.
  EXPECT_EQ(phases, (std::vector<std::string>{"authenticate", "extract", "check", "swap", "swap"}));
}

TEST_F(ProgressTest, TheBridgeRunsACallAsTheWorkItsTrailingArgumentNames) {
  ReportLog log;
  bridge::Dispatcher dispatcher(svc);
  const std::string path = outside.file("桥.xlsx");
  const bridge::Reply plain = dispatcher.call("ExportCustomers", nlohmann::json::array({path}).dump());
  EXPECT_TRUE(plain.ok) << plain.error;
  const bridge::Reply reported =
      dispatcher.call("ExportCustomers", nlohmann::json::array({path, {{"workId", "page1.7"}}}).dump());
  EXPECT_TRUE(reported.ok) << reported.error;
  expectOrderly(log.of("page1.7"), "through the bridge");
  // A trailing object with a workId field is taken as the work argument and its id is checked.
  // Anything else in that place is an ordinary extra argument, so the count is what gets refused.
  for (const auto& [args, error] : std::vector<std::pair<nlohmann::json, std::string>>{
           {nlohmann::json::array({path, {{"workId", "bad id!"}}}), "第 2 个参数的字段 workId 应为任务编号"},
           {nlohmann::json::array({path, {{"workId", ""}}}), "第 2 个参数的字段 workId 应为任务编号"},
           {nlohmann::json::array({path, {{"other", "x"}}}), "参数个数不对: 应为 1 个, 收到 2 个"},
           {nlohmann::json::array({path, "page1.8"}), "参数个数不对: 应为 1 个, 收到 2 个"},
       }) {
    EXPECT_EQ(dispatcher.call("ExportCustomers", args.dump()).error, error) << args.dump();
  }
  // An operation that does not report takes no work argument.
  EXPECT_EQ(dispatcher.call("GetCustomer", nlohmann::json::array({1, {{"workId", "page1.9"}}}).dump()).error,
            "参数个数不对: 应为 1 个, 收到 2 个");
  // Cancelling an id that is not running is no error, as the call may still be on its way.
  EXPECT_EQ(dispatcher.call("CancelWork", R"(["page1.10"])").error, "");
}

TEST_F(ProgressTest, ACancelledExportLeavesTheOldFileAndNoTemporaryAtEveryPoint) {
  const fs::path target = outside.path() / "旧清单.xlsx";
  writeFile(target, "the old workbook");
  for (const bool summary : {false, true}) {
    const int cancelled = cancelAtEveryFileOperation(
        summary ? "summary" : "customers",
        [&] { summary ? svc.ExportProjectSummary(target.string()) : svc.ExportCustomers(target.string()); },
        [&](const std::string& error) {
          if (!error.empty()) {
            EXPECT_EQ(error, "已取消");
            EXPECT_EQ(readFile(target), "the old workbook");
          }
          EXPECT_EQ(namesBelow(outside.path()), (std::set<std::string>{"旧清单.xlsx"})) << "a temporary was left";
          // A completed export has replaced the target, so the old text is put back for the next
          // run to be judged against.
          if (error.empty()) writeFile(target, "the old workbook");
        });
    // Guards against an empty pass: if the hook never reached the export, every check above would
    // hold without testing a cancel.
    EXPECT_GT(cancelled, 3);
  }
}

TEST_F(ProgressTest, ACancelledBackupLeavesNoPackageAndTheDataAsItWasAtEveryPoint) {
  const auto before = dataFiles();
  const fs::path out = outside.path() / "备份";
  const int cancelled = cancelAtEveryFileOperation(
      "backup", [&] { svc.CreateBackup(out.string()); },
      [&](const std::string& error) {
        if (!error.empty()) {
          EXPECT_EQ(error, "已取消");
          EXPECT_TRUE(namesBelow(out).empty()) << "a cancelled backup left a file";
        }
        EXPECT_EQ(dataFiles(), before);
        // Clears the package of a completed run, so that whatever the next run finds here is its
        // own.
        fs::remove_all(out);
      });
  EXPECT_GT(cancelled, 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer"), 301);
}

TEST_F(ProgressTest, ACancelledUploadLeavesNoFileAndNoRowAndACopyOutNoTarget) {
  const fs::path source = outside.path() / "上传.bin";
  writeFile(source, std::string(3 << 20, 'x'));
  const auto before = namesBelow(attachmentRoot());
  const int uploads = cancelAtEveryFileOperation(
      "upload", [&] { svc.UploadProjectAttachment(project_, source.string()); },
      [&](const std::string& error) {
        // A completed upload is not undone, so its file and row would fail the checks of a later
        // cancelled run. Once one run gets through, all later ones must as well.
        if (error.empty()) return;
        EXPECT_EQ(error, "已取消");
        EXPECT_EQ(namesBelow(attachmentRoot()), before);
        EXPECT_EQ(count("SELECT COUNT(*) FROM project_attachment"), 0);
      });
  EXPECT_GT(uploads, 2);

  const std::string stored = "attachment\\project\\" + std::to_string(project_) + "\\20250301083000_图纸.dwg";
  const fs::path target = outside.path() / "副本" / "图纸.dwg";
  const int copies = cancelAtEveryFileOperation(
      "copy", [&] { svc.SaveAttachmentAs(stored, target.string()); },
      [&](const std::string& error) {
        if (error.empty()) {
          // The copy of a completed run would otherwise be taken for a leftover of the next
          // cancelled one.
          fs::remove(target);
          return;
        }
        EXPECT_EQ(error, "已取消");
        EXPECT_TRUE(namesBelow(target.parent_path()).empty());
      });
  EXPECT_GT(copies, 1);
}

TEST_F(ProgressTest, ACancelledImportKeepsTheRowsItWroteAndSaysHowMany) {
  const std::string workbook = outside.file("导入.xlsx");
  svc.ExportCustomers(workbook);
  for (const std::uint64_t at : {0ul, 1ul, 150ul, 300ul}) {
    // Counted afresh each round, because the rows of the earlier cancelled imports stay in the
    // table.
    const std::int64_t before = count("SELECT COUNT(*) FROM customer");
    const std::string error = asWork("import." + std::to_string(at), [&] { svc.ImportCustomers(workbook); },
                                     [at](work::Work& w) {
                                       // Steps of other phases are let through, so the cancel
                                       // falls among the writes. The hook may cancel more than
                                       // once, which changes nothing.
                                       if (w.currentPhase() == "write" && w.done() >= at) w.cancel();
                                     });
    const std::int64_t written = count("SELECT COUNT(*) FROM customer") - before;
    EXPECT_EQ(error, "已导入 " + std::to_string(written) + " 行，已取消") << "cancelled at row " << at;
    // The row in hand may still be written: a cancel at 150 allows at most 151 rows.
    EXPECT_LE(written, static_cast<std::int64_t>(at) + 1);
  }
}

TEST_F(ProgressTest, ARestoreStopsUntilItsSwapAndRunsThroughItOnceBegun) {
  const std::string package = svc.CreateBackup(outside.file("备份")).filePath;
  // This customer is not in the package, so it tells the two outcomes apart: a count of 1 means
  // the data was not replaced, 0 means the restore went through.
  addCustomer(1, "备份之后");
  const auto before = dataFiles();
  int cancelled = 0;
  for (const std::string phase : {"authenticate", "extract", "check"}) {
    signInAdmin();
    const std::string error = asWork("restore." + phase, [&] { svc.RestoreBackup(package); },
                                     [phase](work::Work& w) {
                                       if (w.currentPhase() == phase) w.cancel();
                                     });
    EXPECT_EQ(error, "已取消") << phase;
    cancelled += error == "已取消";
    EXPECT_EQ(count("SELECT COUNT(*) FROM customer WHERE name = '备份之后'"), 1) << phase;
    EXPECT_EQ(dataFiles(), before) << phase;
    std::set<std::string> staging;
    // dataFiles() sees only regular files, so an empty staging folder would slip past it; the top
    // level is searched by name for that reason.
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path().filename().string().rfind("zvr_restore_", 0) == 0) staging.insert(e.path().string());
    }
    EXPECT_TRUE(staging.empty()) << phase;
  }
  EXPECT_EQ(cancelled, 3);
  // Cancelling at every file operation: a cancel either stops it with the data untouched, or
  // (once the swap has begun) is refused and the restore completes.
  int completed = 0;
  cancelAtEveryFileOperation(
      "restore", [&] { svc.RestoreBackup(package); },
      [&](const std::string& error) {
        if (error.empty()) {
          ++completed;
          EXPECT_EQ(count("SELECT COUNT(*) FROM customer WHERE name = '备份之后'"), 0);
          // The restore has removed the marker customer, so it is added again under a new sign-in
          // and the next run starts from the same state.
          signInAdmin();
          addCustomer(1, "备份之后");
          return;
        }
        EXPECT_EQ(error, "已取消");
        EXPECT_EQ(count("SELECT COUNT(*) FROM customer WHERE name = '备份之后'"), 1);
      });
  // The closing run, in which the cancel never fires, completes once by itself. A second
  // completion can only come from a cancel that fired and was refused.
  EXPECT_GT(completed, 1) << "cancels during the swap are refused";

  signInAdmin();
  work::Registered registered("restore.held");
  registered.work().holdToEnd();
  // The service turns the refusal, which work::cancel only answers with false, into an error the
  // user can read.
  EXPECT_EQ(errorOf([&] { svc.CancelWork("restore.held"); }), "恢复已进入替换阶段，无法取消");
}

}  // namespace
}  // namespace velmora
