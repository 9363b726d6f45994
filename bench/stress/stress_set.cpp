#include "stress_set.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "base/error.h"
#include "database/receivable_tally.h"
#include "database/sql.h"
#include "fill_context.h"
#include "platform/bcrypt.h"

namespace velmora::stress {
namespace {

std::int64_t scaled(std::int64_t full, double scale, std::int64_t least) {
  return std::max(least, static_cast<std::int64_t>(std::llround(static_cast<double>(full) * scale)));
}

std::int64_t countRows(database::ConnectionLock& conn, const char* sql) {
  database::Statement count(conn, sql);
  return count.step() ? count.columnInt(0) : 0;
}

// Only what Init leaves behind may be there: the administrator as account 1 and nothing else, so
// every id the filler hands out is the one the later rows refer to.
void requireFresh(database::ConnectionLock& conn) {
  const bool fresh = countRows(conn, "SELECT COUNT(*) FROM sys_user") == 1 &&
                     countRows(conn, "SELECT COUNT(*) FROM sys_user WHERE id = 1 AND role = 'admin'") == 1 &&
                     countRows(conn, "SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence WHERE name <> 'sys_user'") == 0 &&
                     countRows(conn, "SELECT COUNT(*) FROM customer") == 0 &&
                     countRows(conn, "SELECT COUNT(*) FROM project") == 0;
  if (!fresh) throw Error("数据库不是新建的：只能在刚创建的数据库中生成压力数据");
}

// While filling, the journal lives in memory and nothing is synced: a crash leaves a file to throw
// away, which the generator does anyway. The settings come back on every way out; on success
// through restore(), so a failure to put back the write-ahead journal is reported.
class FastFill {
 public:
  explicit FastFill(database::ConnectionLock& conn) : conn_(conn) {
    synchronous_ = countRows(conn_, "PRAGMA synchronous");
    database::execute(conn_, "PRAGMA journal_mode = MEMORY");
    database::execute(conn_, "PRAGMA synchronous = OFF; PRAGMA cache_size = -262144; PRAGMA temp_store = MEMORY; PRAGMA threads = 4");
  }
  ~FastFill() {
    if (restored_) return;
    try {
      restore();
    } catch (const Error&) {
      // Already failing: the first error is the one to report.
    }
  }
  FastFill(const FastFill&) = delete;
  FastFill& operator=(const FastFill&) = delete;

  void restore() {
    restored_ = true;
    database::execute(conn_, "PRAGMA journal_mode = WAL");
    const std::string sync = "PRAGMA synchronous = " + std::to_string(synchronous_) + "; PRAGMA cache_size = -2000";
    database::execute(conn_, sync.c_str());
  }

 private:
  database::ConnectionLock& conn_;
  std::int64_t synchronous_ = 2;
  bool restored_ = false;
};

struct Index {
  std::string name;
  std::string sql;  // the statement that made it, as SQLite keeps it
};

// The schema's own indexes, in the order they were made.
std::vector<Index> schemaIndexes(database::ConnectionLock& conn) {
  std::vector<Index> indexes;
  database::Statement query(conn, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx\\_%' "
                                  "ESCAPE '\\' ORDER BY rowid");
  while (query.step()) indexes.push_back({query.columnText(0), query.columnText(1)});
  return indexes;
}

class StepTimer {
 public:
  explicit StepTimer(const Progress& progress) : progress_(progress) {}
  template <class Fn>
  void operator()(std::string_view step, Fn&& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    if (progress_) progress_(step, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }

 private:
  const Progress& progress_;
};

}  // namespace

Targets targetsFor(double scale) {
  if (!(scale >= kMinScale && scale <= kMaxScale)) {
    char range[64];
    std::snprintf(range, sizeof range, "规模应在 %g 与 %g 之间", kMinScale, kMaxScale);
    throw Error(range);
  }
  const Targets full;
  Targets t;
  t.customers = scaled(full.customers, scale, 40);
  t.follows = scaled(full.follows, scale, 30);
  t.quotes = scaled(full.quotes, scale, 1);
  t.projects = scaled(full.projects, scale, 10);
  t.plans = scaled(full.plans, scale, 10);
  t.records = scaled(full.records, scale, 10);
  t.logs = scaled(full.logs, scale, 10);
  t.attachments = scaled(full.attachments, scale, 10);
  t.followsPerBusyCustomer = scaled(full.followsPerBusyCustomer, scale, 1);
  t.plansPerBusyProject = scaled(full.plansPerBusyProject, scale, 1);
  t.recordsPerBusyProject = scaled(full.recordsPerBusyProject, scale, 1);
  t.logsPerBusyProject = scaled(full.logsPerBusyProject, scale, 1);
  t.attachmentsPerBusyProject = scaled(full.attachmentsPerBusyProject, scale, 1);
  return t;
}

FillResult fillStressSet(std::uint64_t seed, const Targets& targets, const Calendar& calendar,
                         const Progress& progress) {
  StepTimer timed(progress);
  // One hash for every staff account: bcrypt takes tens of milliseconds, so hashing nineteen
  // times would cost more than some whole tables.
  std::string staffHash;
  timed("hash", [&] { staffHash = platform::bcryptHash(kStaffPassword); });

  // The fill's journal in memory needs the file to itself: no reader may stay beside the writer.
  database::CloseReaders();
  auto conn = database::connect();
  requireFresh(conn);
  FastFill fast(conn);
  FillContext ctx{conn, seed, targets, calendar};
  {
    database::Transaction tx(conn);
    // Its triggers take a project's first unpaid instalment afresh from the project's rows, which
    // without the indexes is a walk of every instalment per row; it is built once at the end.
    database::receivableTallyOfVersion6().dropFrom(conn);
    // Indexes are built once over the finished tables rather than row by row; the statements that
    // made them put them back, so the file holds exactly what Init created.
    const std::vector<Index> indexes = schemaIndexes(conn);
    for (const auto& index : indexes) database::execute(conn, ("DROP INDEX " + index.name).c_str());
    timed("sys_user", [&] { fillUsers(ctx, staffHash); });
    timed("customer", [&] { fillCustomers(ctx); });
    timed("customer_follow", [&] { fillFollows(ctx); });
    timed("customer_quote", [&] { fillQuotes(ctx); });
    timed("project", [&] { fillProjects(ctx); });
    timed("project_payment_plan", [&] { fillPlans(ctx); });
    timed("project_payment_record", [&] { fillRecords(ctx); });
    timed("project_log", [&] { fillLogs(ctx); });
    timed("project_attachment", [&] { fillAttachments(ctx); });
    timed("indexes", [&] {
      for (const auto& index : indexes) database::execute(conn, index.sql.c_str());
    });
    timed("receivable tallies", [&] { database::receivableTallyOfVersion6().ensureIn(conn); });
    timed("commit", [&] { tx.commit(); });
  }
  fast.restore();

  FillResult result;
  result.departedUserId = ctx.departedUserId;
  for (auto id : ctx.busyCustomerIds) result.busyCustomers.push_back({id, userName(ctx.customer(id).owner)});
  for (auto id : ctx.busyProjectIds) result.busyProjects.push_back({id, userName(ctx.project(id).owner)});
  return result;
}

}  // namespace velmora::stress
