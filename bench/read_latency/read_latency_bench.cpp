// The latency of cheap reads (the user list, a small customer detail) with 1, 8 and 32 callers,
// idle and while long work runs beside them: a customer export, a backup, a customer import. Run
// on a copy of the stress set, so the set itself stays as generated.
//   read_latency_bench --data-dir DIR [--seconds S] [--customer ID] [--import-rows N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "database/database.h"
#include "database/rows.h"
#include "database/sql.h"
#include "service/attachment.h"
#include "service/frame.h"
#include "service/service.h"
#include "testing/temp_dir.h"
#include "xlsx/sheet_writer.h"

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

// Every field but dataDir has a default, so the directory is the only flag a run has to give.
struct Options {
  fs::path dataDir;
  double seconds = 3;
  std::int64_t customer = 100;
  int importRows = 5000;
};

// Takes the arguments as pairs of flag and value: an unknown flag is skipped together with its
// value, and a last flag with no value is ignored. Without a velmora.db in the directory it prints
// the usage and ends the process with status 2, so main can rely on the file being there to copy.
Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--data-dir") o.dataDir = argv[i + 1];
    else if (flag == "--seconds") o.seconds = std::atof(argv[i + 1]);
    else if (flag == "--customer") o.customer = std::atoll(argv[i + 1]);
    else if (flag == "--import-rows") o.importRows = std::atoi(argv[i + 1]);
  }
  if (o.dataDir.empty() || !fs::exists(o.dataDir / "velmora.db")) {
    std::fprintf(stderr, "usage: read_latency_bench --data-dir DIR [--seconds S] [--customer ID] [--import-rows N]\n"
                         "DIR holds a velmora.db made by stress_generate\n");
    std::exit(2);
  }
  return o;
}

// Sets the account with id 1 as the current user straight from its row, with no password. The
// database must be open by then, and this comes before the first service call.
void signInAdmin() {
  auto conn = database::read();
  database::Statement q(conn, "SELECT " + database::selectList<model::SysUser>() + " FROM sys_user WHERE id = 1");
  q.step();
  service::SetUser(database::readRecord<model::SysUser>(q));
}

// A workbook in the import template's columns, with rows of fresh names.
void writeImportBook(const fs::path& path, int rows) {
  xlsx::SheetWriter sheet(path);
  sheet.addSheet("客户导入");
  const char* headers[] = {"客户名称", "客户类型", "联系人", "联系电话", "地址", "来源", "客户标签", "客户等级", "备注"};
  for (std::uint32_t c = 0; c < 9; ++c) sheet.writeText(1, c + 1, headers[c]);
  for (int r = 0; r < rows; ++r) {
    // Row 1 holds the headers, so r = 0 goes to row 2.
    const std::uint32_t row = static_cast<std::uint32_t>(r + 2);
    sheet.writeText(row, 1, "延迟测试导入客户" + std::to_string(r));
    sheet.writeText(row, 2, "工程客户");
    sheet.writeText(row, 3, "王工");
    sheet.writeText(row, 4, "13800000000");
    // Columns 5 to 7 and 9 are left unwritten in every row.
    sheet.writeText(row, 8, "B");
  }
  sheet.save();
}

// Takes the nearest rank, without interpolating, and sorts the caller's vector in place. With 10
// values, p = 50 gives 4.5 + 0.5 = index 5 and p = 99 gives 8.91 + 0.5, cut to index 9. An empty
// vector gives 0, which also keeps size() - 1 from wrapping round.
double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p / 100 * static_cast<double>(values.size() - 1) + 0.5))];
}

// Long work run over and over on a thread of its own for as long as the phase lasts.
class Background {
 public:
  explicit Background(std::function<void()> job) {
    // The idle phase passes an empty job: no thread starts and the wait below is skipped, so runs_
    // stays 0 and summary() returns an empty text.
    if (!job) return;
    thread_ = std::thread([this, job = std::move(job)] {
      // The flag is looked at only between runs, so a job is never cut short, and stopping can
      // wait for one whole run.
      while (!stop_) {
        const auto start = Clock::now();
        try {
          job();
        } catch (const Error& e) {
          std::fprintf(stderr, "background job failed: %s\n", e.text().c_str());
          return;
        }
        // A plain double is enough, since only this thread writes it and summary() reads it after
        // the join. A run that throws is counted neither here nor in runs_.
        busySeconds_ += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs_;
      }
    });
    // Let the job get into its long part before the callers start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Joins here too, for the case that summary() was not reached: destroying a std::thread that is
  // still joinable ends the program. After summary() there is nothing left to join.
  ~Background() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::string summary() {
    // Stopping and joining come first, so that both totals are final when the average is taken.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (runs_ == 0) return "";
    char text[80];
    std::snprintf(text, sizeof text, "  (%d runs, %.2f s each)", runs_.load(), busySeconds_ / runs_);
    return text;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> runs_{0};
  double busySeconds_ = 0;
  std::thread thread_;
};

struct Read {
  const char* name;
  std::function<void(service::Service&)> call;
};

// Runs one phase with one number of callers and prints a line for each read. The background job
// starts before the callers and is stopped after the last of them has finished, so every timed
// call falls within its span unless the job failed.
void measure(const char* phase, const std::function<void()>& job, int callers, const Options& o,
             const std::vector<Read>& reads) {
  Background background(job);
  // Indexed by caller, then by read. The outer two levels get their full size here and each thread
  // appends only to its own caller's vectors, so no lock is needed.
  std::vector<std::vector<std::vector<double>>> times(callers, std::vector<std::vector<double>>(reads.size()));
  std::atomic<int> failures{0};
  // Taken after Background's constructor returns, so its starting wait does not shorten the
  // measured time.
  const auto until = Clock::now() + std::chrono::duration<double>(o.seconds);
  std::vector<std::thread> threads;
  for (int t = 0; t < callers; ++t) {
    threads.emplace_back([&, t] {
      service::Service svc;
      // Caller t begins with read t modulo the number of reads, so with two reads the even callers
      // start on the first and the odd ones on the second. The deadline is checked before each
      // call, and a call already begun runs to its end.
      for (size_t i = static_cast<size_t>(t); Clock::now() < until; ++i) {
        const size_t which = i % reads.size();
        const auto start = Clock::now();
        try {
          reads[which].call(svc);
        } catch (const Error&) {
          ++failures;
        }
        // A failed call is timed as well, so it counts in the calls and percentiles besides the
        // failure total.
        times[t][which].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    });
  }
  for (auto& th : threads) th.join();
  const std::string jobSummary = background.summary();
  for (size_t r = 0; r < reads.size(); ++r) {
    std::vector<double> all;
    for (auto& perCaller : times) all.insert(all.end(), perCaller[r].begin(), perCaller[r].end());
    const size_t n = all.size();
    const double p50 = percentile(all, 50), p99 = percentile(all, 99);
    std::printf("%-16s %3d  %-18s %8zu %9.2f %9.2f%s\n", phase, callers, reads[r].name, n, p50, p99,
                r == 0 ? jobSummary.c_str() : "");
  }
  if (failures > 0) std::printf("  %d calls FAILED\n", failures.load());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  testing::TempDir scratch;
  const fs::path work = scratch.file("data");
  fs::create_directories(work / "out");
  // Only the database file is copied. The imports write to this copy and leave the source
  // directory unchanged.
  fs::copy_file(o.dataDir / "velmora.db", work / "velmora.db");
  try {
    database::Init((work / "velmora.db").string(), (work / "attachment").string());
    service::InitAttachment((work / "attachment").string());
    signInAdmin();
    const fs::path book = work / "import.xlsx";
    writeImportBook(book, o.importRows);

    service::Service probe;
    std::printf("customer %lld: %zu follow-ups, %zu quotes, %zu projects; %zu accounts\n",
                static_cast<long long>(o.customer), probe.GetCustomerDetail(o.customer).follows.size(),
                probe.GetCustomerDetail(o.customer).quotes.size(), probe.GetCustomerDetail(o.customer).projects.size(),
                probe.ListUsers().size());

    const std::vector<Read> reads = {
        {"ListUsers", [](service::Service& s) { s.ListUsers(); }},
        {"GetCustomerDetail", [&](service::Service& s) { s.GetCustomerDetail(o.customer); }},
    };
    // Gives each export and backup a name of its own. It needs no lock, because measure() joins
    // one background thread before the next one starts.
    int serial = 0;
    struct Phase {
      const char* name;
      std::function<void()> job;
    } phases[] = {
        {"idle", {}},
        {"export", [&] {
           service::Service svc;
           const fs::path target = work / "out" / ("customers" + std::to_string(++serial) + ".xlsx");
           svc.ExportCustomers(target.string());
           fs::remove(target);
         }},
        {"backup", [&] {
           service::Service svc;
           const fs::path dir = work / "out" / ("backup" + std::to_string(++serial));
           fs::create_directories(dir);
           svc.CreateBackup(dir.string());
           fs::remove_all(dir);
         }},
        {"import", [&] {
           service::Service svc;
           svc.ImportCustomers(book.string());
         }},
    };
    std::printf("%-16s %3s  %-18s %8s %9s %9s\n", "while", "n", "read", "calls", "p50 ms", "p99 ms");
    for (const auto& phase : phases) {
      // All rounds share one database and nothing undoes an import between them, which is why the
      // order of the phases matters: import comes last.
      for (int callers : {1, 8, 32}) measure(phase.name, phase.job, callers, o, reads);
    }
    database::Close();
  } catch (const Error& e) {
    std::fprintf(stderr, "failed: %s\n", e.text().c_str());
    return 1;
  }
  return 0;
}
