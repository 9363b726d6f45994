// The stress set is what every benchmark measures on, so it has to be what the program itself
// would hold: the rows it promises, links that hold, values inside the ledger's rules, times in
// the stored form, and accounts the program signs in with.
#include "stress_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/installation_settings.h"
#include "database/schema_objects.h"
#include "database/schema_upgrade.h"
#include "database/sql.h"
#include "options.h"
#include "service/frame.h"
#include "service/service.h"
#include "testing/error_of.h"
#include "testing/services_in_temp_dir.h"

namespace velmora::stress {
namespace {

using testing::errorOf;

constexpr std::int64_t kMarchFirst2025 = 20148;  // days since 1970-01-01
// The offset is in seconds east of UTC (28800), so with this calendar a local day starts at 16:00
// UTC of the day before.
constexpr std::int64_t kEastEight = 8 * 3600;
// At a hundredth of the full set a busy customer gets 20 follow-ups and a busy project 2 plans and
// 2 records; the 20 attachments would come to 0.2 and are raised to the minimum of 1.
constexpr double kScale = 0.01;

// Runs the query on a connection of its own and answers the first column of the first row. A query
// without rows gives the smallest integer rather than 0, so a check for zero broken rows cannot
// pass because nothing came back.
std::int64_t scalar(const std::string& sql) {
  auto conn = database::connect();
  database::Statement query(conn, sql);
  return query.step() ? query.columnInt(0) : std::numeric_limits<std::int64_t>::min();
}

// The text counterpart of scalar. The marker for a missing row keeps it apart from a row that
// holds an empty string, which many columns here may do.
std::string text(const std::string& sql) {
  auto conn = database::connect();
  database::Statement query(conn, sql);
  return query.step() ? query.columnText(0) : "<no row>";
}

// Every stored row except the accounts' hashes and the administrator's creation time, which Init
// and bcrypt make afresh on every run.
std::string fingerprint() {
  // The rows are joined in this order, so two fingerprints compare equal only if the tables are
  // walked in the same order both times.
  const char* tables[] = {"customer", "customer_follow", "customer_quote", "project", "project_payment_plan",
                          "project_payment_record", "project_log", "project_attachment"};
  std::string all = text("SELECT group_concat(id || username || role || enable, '|') FROM sys_user WHERE id > 1");
  for (const char* table : tables) {
    // The column count is asked of the schema itself, so a column added to a table later enters
    // the comparison without a change here.
    const auto columns = static_cast<int>(scalar(std::string("SELECT COUNT(*) FROM pragma_table_info('") + table + "')"));
    auto conn = database::connect();
    database::Statement query(conn, std::string("SELECT * FROM ") + table + " ORDER BY id");
    while (query.step()) {
      // The unit separator after each value keeps neighbours apart: without it the columns "ab",
      // "c" and "a", "bc" would give the same text.
      for (int c = 0; c < columns; ++c) all += query.columnText(c) + "\x1f";
      all += '\n';
    }
  }
  return all;
}

// Fills one database for the whole suite and shares it between the tests, since the fill is the
// costly part. The tests must therefore leave the rows as they are: one that added or removed any
// would upset the counts of those that run after it.
class StressSetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The default settings go in before the services are created; the sign-in test relies on that
    // when it uses the default administrator password.
    setInstallationSettings({});
    services_ = std::make_unique<testing::ServicesInTempDir>();
    targets_ = targetsFor(kScale);
    // A fixed seed and a fixed day make the rows the same on every run, so the shares and ranges
    // asserted below either hold each time or fail each time.
    result_ = fillStressSet(7, targets_, Calendar(kMarchFirst2025, kEastEight), {});
  }
  static void TearDownTestSuite() {
    service::ClearUser();
    // The services are destroyed here and not when static objects go at the end of the process, so
    // the suites that run later do not share the program with them.
    services_.reset();
  }

  static std::unique_ptr<testing::ServicesInTempDir> services_;
  static Targets targets_;
  static FillResult result_;
};

std::unique_ptr<testing::ServicesInTempDir> StressSetTest::services_;
Targets StressSetTest::targets_;
FillResult StressSetTest::result_;

TEST_F(StressSetTest, TablesHoldTheRowsTheTargetsName) {
  // The account count is staff plus one for the administrator, so 20 at this scale. The other
  // tables start empty and must hold exactly their target, the busy records' shares included.
  const std::pair<const char*, std::int64_t> expected[] = {
      {"sys_user", 1 + targets_.staff},          {"customer", targets_.customers},
      {"customer_follow", targets_.follows},     {"customer_quote", targets_.quotes},
      {"project", targets_.projects},            {"project_payment_plan", targets_.plans},
      {"project_payment_record", targets_.records}, {"project_log", targets_.logs},
      {"project_attachment", targets_.attachments},
  };
  for (const auto& [table, rows] : expected) {
    EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM ") + table), rows) << table;
  }
  // These literal figures are needed because the fill was driven by the same targets: a wrong
  // scaling would agree with itself in the loop above. 200,000 and 1,000,000 times 0.01 give 2,000
  // and 10,000.
  EXPECT_EQ(targets_.customers, 2000);
  EXPECT_EQ(targets_.follows, 10000);
}

TEST_F(StressSetTest, BusyRecordsHoldExactlyTheirShare) {
  // Both sizes are asserted fatally, because the code below indexes the two vectors directly.
  ASSERT_EQ(result_.busyCustomers.size(), 3u);
  ASSERT_EQ(result_.busyProjects.size(), 2u);
  for (const auto& c : result_.busyCustomers) {
    const std::string id = std::to_string(c.id);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_follow WHERE customer_id = " + id), targets_.followsPerBusyCustomer);
    // The name is looked up again through the owner id, so a result that named one person while
    // the row belonged to another would show up here.
    EXPECT_EQ(text("SELECT u.username FROM customer c JOIN sys_user u ON u.id = c.owner_user_id WHERE c.id = " + id),
              c.ownerName);
    EXPECT_EQ(scalar("SELECT is_delete FROM customer WHERE id = " + id), 0);
  }
  // The order is part of the contract: the sign-in test opens the first customer as staff01 and
  // expects to be refused the second, which belongs to staff02.
  EXPECT_THAT((std::vector{result_.busyCustomers[0].ownerName, result_.busyCustomers[1].ownerName,
                           result_.busyCustomers[2].ownerName}),
              ::testing::ElementsAre("staff01", "staff02", "admin"));
  const std::pair<const char*, std::int64_t> perProject[] = {
      {"project_payment_plan", targets_.plansPerBusyProject},
      {"project_payment_record", targets_.recordsPerBusyProject},
      {"project_log", targets_.logsPerBusyProject},
      {"project_attachment", targets_.attachmentsPerBusyProject},
  };
  for (const auto& p : result_.busyProjects) {
    for (const auto& [table, rows] : perProject) {
      EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM ") + table + " WHERE project_id = " + std::to_string(p.id)),
                rows)
          << table << " of project " << p.id;
    }
  }
  // The staff member's busy project is paid in full to the cent, the administrator's still owes.
  const auto paidCents = [](std::int64_t id) {
    // Answers contract minus payments, so 0 means paid in full and a positive figure is what is
    // still owed. Each side is rounded to whole cents before the subtraction, because a sum of
    // floating amounts can miss the contract by a tiny fraction.
    return scalar("SELECT CAST(round(p.contract_amount * 100) AS INTEGER) - CAST(round((SELECT SUM(real_amount) FROM "
                  "project_payment_record r WHERE r.project_id = p.id) * 100) AS INTEGER) FROM project p WHERE p.id = " +
                  std::to_string(id));
  };
  EXPECT_EQ(paidCents(result_.busyProjects[0].id), 0);
  EXPECT_GT(paidCents(result_.busyProjects[1].id), 0);
}

TEST_F(StressSetTest, EveryLinkReachesARowExceptTheDepartedOwner) {
  // In each query the left join leaves the parent's id null when no parent matches, so the count
  // is the number of children without one. A child whose link is itself null matches nothing and
  // is counted too.
  const char* dangling[] = {
      "SELECT COUNT(*) FROM customer_follow f LEFT JOIN customer c ON c.id = f.customer_id WHERE c.id IS NULL",
      "SELECT COUNT(*) FROM customer_quote q LEFT JOIN customer c ON c.id = q.customer_id WHERE c.id IS NULL",
      "SELECT COUNT(*) FROM project p LEFT JOIN customer c ON c.id = p.customer_id WHERE c.id IS NULL",
      "SELECT COUNT(*) FROM project_payment_plan x LEFT JOIN project p ON p.id = x.project_id WHERE p.id IS NULL",
      "SELECT COUNT(*) FROM project_payment_record x LEFT JOIN project p ON p.id = x.project_id WHERE p.id IS NULL",
      "SELECT COUNT(*) FROM project_log x LEFT JOIN project p ON p.id = x.project_id WHERE p.id IS NULL",
      "SELECT COUNT(*) FROM project_attachment x LEFT JOIN project p ON p.id = x.project_id WHERE p.id IS NULL",
  };
  for (const char* sql : dangling) EXPECT_EQ(scalar(sql), 0) << sql;

  const std::string departed = std::to_string(result_.departedUserId);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sys_user WHERE id = " + departed), 0);
  // AUTOINCREMENT remembers the departed id, so the next account cannot take over its customers.
  EXPECT_EQ(scalar("SELECT seq FROM sqlite_sequence WHERE name = 'sys_user'"), result_.departedUserId);
  const std::int64_t orphans = scalar("SELECT COUNT(*) FROM customer WHERE owner_user_id = " + departed);
  // The customers without an owner must be between half a percent and two percent of all: 10 to 40
  // of the 2,000 here.
  EXPECT_GE(orphans, targets_.customers / 200);
  EXPECT_LE(orphans, targets_.customers / 50);
  const char* ownerColumns[] = {"customer.owner_user_id", "customer_follow.create_user_id",
                                "customer_quote.create_user_id", "project.owner_user_id",
                                "project_log.create_user_id"};
  // Each entry is written as table.column, and the part before the dot gives the table to select
  // from: "project_log.create_user_id" is looked up in project_log.
  for (const std::string column : ownerColumns) {
    const std::string table = column.substr(0, column.find('.'));
    // The departed id is let through in every one of these columns, because the rows tied to that
    // account may remain after it; any other id has to be in sys_user.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + table + " WHERE " + column + " <> " + departed + " AND " + column +
                     " NOT IN (SELECT id FROM sys_user)"),
              0)
        << column;
  }
  // The ordering sits in an inner query because group_concat takes the rows as they arrive. The
  // expected text also fixes the two-digit numbering that the sign-in tests depend on.
  EXPECT_EQ(text("SELECT group_concat(username) FROM (SELECT username FROM sys_user WHERE role = 'staff' ORDER BY id)"),
            "staff01,staff02,staff03,staff04,staff05,staff06,staff07,staff08,staff09,staff10,staff11,staff12,"
            "staff13,staff14,staff15,staff16,staff17,staff18,staff19");
}

TEST_F(StressSetTest, ValuesKeepTheLedgersRules) {
  // Each query counts the rows that break one rule; length() counts characters of text.
  const std::string dateShape = " NOT (length(%) = 10 AND substr(%, 5, 1) = '-' AND substr(%, 8, 1) = '-')";
  // Puts the column's name in place of each % and answers a condition that is true for a misshapen
  // date: '2025-3-01' has nine characters and fails. The empty string fails as well, so rules for
  // optional dates first test for <> ''. The column name must not contain a % itself, or the loop
  // would never end.
  const auto badDate = [&](const std::string& column) {
    std::string s = dateShape;
    for (auto at = s.find('%'); at != std::string::npos; at = s.find('%')) s.replace(at, 1, column);
    return s;
  };
  // Amounts are floating point, so a proper cent value need not give a whole number: 19.99 * 100
  // is 1998.9999999999998. The tolerance accepts that, while 19.995 is off by about half a cent
  // and is caught.
  const auto notCents = [](const std::string& column) {
    return " abs(" + column + " * 100 - round(" + column + " * 100)) > 1e-6";
  };
  // Each entry is a table and a condition that follow "SELECT COUNT(*) FROM ". Dates in
  // year-month-day form sort as text in time order, so plain comparison works; the next visit may
  // lie sixty days either side of 2025-03-01. Planned dates have no upper limit, but received
  // payments may not lie after that day. Neither of these two may be empty.
  const std::string rules[] = {
      "customer WHERE type NOT IN ('潜在客户', '工程客户', '商贸客户', '维保客户')",
      "customer WHERE level NOT IN ('A', 'B', 'C') OR is_delete NOT IN (0, 1)",
      "customer WHERE name = '' OR length(name) > 100 OR length(contact_name) > 50 OR length(phone) > 30 OR "
      "length(address) > 200 OR length(source) > 50 OR length(tags) > 100 OR length(remark) > 500",
      "customer_follow WHERE follow_type NOT IN ('电话', '微信', '上门') OR content = '' OR length(content) > 1000",
      "customer_follow WHERE next_visit_time <> '' AND (" + badDate("next_visit_time") +
          " OR next_visit_time NOT BETWEEN '2024-12-31' AND '2025-04-30')",
      "customer_quote WHERE quote_name = '' OR length(quote_name) > 100 OR length(version) > 20 OR "
      "quote_amount < 0 OR" + notCents("quote_amount"),
      "customer_quote WHERE quote_date <> '' AND (" + badDate("quote_date") + " OR quote_date > '2025-03-01')",
      "project WHERE status NOT IN ('洽谈中', '执行中', '已完工', '暂停') OR is_delete NOT IN (0, 1)",
      "project WHERE project_name = '' OR length(project_name) > 100 OR length(contract_no) > 50 OR "
      "length(remark) > 500 OR contract_amount < 0 OR" + notCents("contract_amount"),
      "project WHERE sign_date <> '' AND (" + badDate("sign_date") + " OR sign_date > '2025-03-01')",
      "project_payment_plan WHERE plan_amount <= 0 OR" + notCents("plan_amount") + " OR" + badDate("plan_date"),
      "project_payment_record WHERE real_amount <= 0 OR" + notCents("real_amount") + " OR" + badDate("real_date") +
          " OR real_date > '2025-03-01' OR length(remark) > 200",
      "project_log WHERE content = '' OR length(content) > 1000",
      "project_attachment WHERE file_name = '' OR file_size <= 0",
  };
  for (const std::string& rule : rules) EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + rule), 0) << rule;

  // About a third of the follow-ups carry a next visit, and some of those are already due.
  const std::int64_t withVisit = scalar("SELECT COUNT(*) FROM customer_follow WHERE next_visit_time <> ''");
  // With 10,000 follow-ups the tolerance admits from 3,034 to 3,633 next visits. The cast matters,
  // as dividing the two integers would give 0.
  EXPECT_NEAR(static_cast<double>(withVisit) / targets_.follows, 1.0 / 3, 0.03);
  // The test for <> '' is needed: an empty string sorts before every date and would otherwise
  // count as a visit already due.
  EXPECT_GT(scalar("SELECT COUNT(*) FROM customer_follow WHERE next_visit_time <> '' AND next_visit_time <= '2025-03-01'"),
            0);
  // Both deleted and live rows have to occur, or a list that forgot to filter out the deleted ones
  // would give the same answer as one that does.
  EXPECT_GT(scalar("SELECT COUNT(*) FROM customer WHERE is_delete = 1"), 0);
  EXPECT_GT(scalar("SELECT COUNT(*) FROM project WHERE is_delete = 1"), 0);
}

TEST_F(StressSetTest, TimesAreStoredAsCurrentTimestampWritesThem) {
  // The start of 2025-03-01 in UTC+8 is 2025-02-28 16:00:00 UTC; nothing is later.
  const char* columns[][2] = {{"sys_user", "create_time"},      {"customer", "create_time"},
                              {"customer_follow", "follow_time"}, {"project", "create_time"},
                              {"project_log", "log_time"},       {"project_attachment", "upload_time"}};
  for (const auto& [table, column] : columns) {
    // The administrator's row is Init's own, written at the real present.
    const std::string rows = std::string(" FROM ") + table + (std::string(table) == "sys_user" ? " WHERE id > 1" : " WHERE 1");
    // Formatting a stored time again must give the same text, so '2025-02-28T10:00:00' would be
    // counted. A text SQLite cannot parse at all yields null and escapes this comparison; reading
    // each row back below covers that case.
    EXPECT_EQ(scalar(std::string("SELECT COUNT(*)") + rows + " AND " + column + " <> strftime('%Y-%m-%d %H:%M:%S', " +
                     column + ")"),
              0)
        << table << "." << column;
    // The stored form sorts as text in time order, so MAX finds the latest moment. The comparison
    // is strict: 15:59:59, the last second of the local day before, is the latest allowed.
    EXPECT_LT(text(std::string("SELECT MAX(") + column + ")" + rows), "2025-02-28 16:00:00") << table;
    // The program reads every one of them back as a time.
    auto conn = database::connect();
    database::Statement query(conn, std::string("SELECT ") + column + rows);
    while (query.step()) ASSERT_NO_THROW(query.columnTime(0)) << table << "." << column;
  }
  // Several follow-ups of one customer share a second, so "latest" must break ties by id.
  EXPECT_GT(scalar("SELECT COUNT(*) FROM (SELECT 1 FROM customer_follow GROUP BY customer_id, follow_time "
                   "HAVING COUNT(*) > 1)"),
            0);
}

// The stamp in the path is local while upload_time is UTC, so the two can differ in the date: an
// upload at 2025-02-27 18:05:09 UTC carries the stamp 20250228020509.
TEST_F(StressSetTest, AttachmentRowsHoldTheStoredPathOfAnUpload) {
  // attachment\project\<id>\<local stamp of the upload>_<name>, the stamp in UTC+8 here.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM project_attachment WHERE save_path <> 'attachment\\project\\' || project_id || "
                   "'\\' || strftime('%Y%m%d%H%M%S', upload_time, '+8 hours') || '_' || file_name"),
            0);
  // Two uploads to one project with the same name in the same second would get the same path, and
  // two rows would then point to one file.
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT save_path) FROM project_attachment"), targets_.attachments);
}

TEST_F(StressSetTest, PaymentsCoverFullOverPartAndNone) {
  // One row per project: the contract in whole cents, the contract as stored, and the raw sum of
  // the payments. Both forms are kept because they can disagree: 0.1 + 0.2 is not equal to 0.3 in
  // floating point, though both round to 30 cents.
  const std::string paid =
      "SELECT CAST(round(contract_amount * 100) AS INTEGER) AS contract, contract_amount AS amount, "
      "(SELECT SUM(real_amount) FROM project_payment_record r WHERE r.project_id = p.id) AS sum FROM project p";
  const auto count = [&](const std::string& where) {
    return scalar("SELECT COUNT(*) FROM (" + paid + ") WHERE " + where);
  };
  // SUM over no rows is null, not 0, so this finds the projects without a payment. A comparison
  // with null is not true, which keeps those projects out of the three counts that follow.
  EXPECT_GT(count("sum IS NULL"), 0);
  EXPECT_GT(count("CAST(round(sum * 100) AS INTEGER) = contract"), 0);
  EXPECT_GT(count("CAST(round(sum * 100) AS INTEGER) > contract"), 0);
  EXPECT_GT(count("CAST(round(sum * 100) AS INTEGER) < contract"), 0);
  // Paid in full to the cent while the floating sum misses the contract: a due test that is not
  // taken in cents would leave these owing.
  EXPECT_GT(count("CAST(round(sum * 100) AS INTEGER) = contract AND sum <> amount"), 0);
  // Some contracts must have a fraction, since whole amounts of this size add up exactly and would
  // never show the rounding case above.
  EXPECT_GT(scalar("SELECT COUNT(*) FROM project WHERE contract_amount <> round(contract_amount)"), 0);
}

TEST_F(StressSetTest, TheProgramSignsInAndReadsTheSet) {
  service::Service svc;
  const std::string busyOfStaff01 = std::to_string(result_.busyCustomers[0].id);
  // Signing in through the service checks the stored password hash as the program does, which no
  // query on the table could show.
  svc.Login("staff01", std::string(kStaffPassword));
  EXPECT_EQ(svc.GetCustomer(result_.busyCustomers[0].id).ownerName, "staff01") << busyOfStaff01;
  // A staff member is refused a customer that belongs to a colleague, so the owner ids written by
  // the fill work as access rights too.
  EXPECT_EQ(errorOf([&] { svc.GetCustomer(result_.busyCustomers[1].id); }), "没有操作权限");
  svc.Logout();
  // An empty text from errorOf means that nothing was thrown; staff19 is the last account, so the
  // numbering is usable to its end.
  EXPECT_EQ(errorOf([&] { svc.Login("staff19", std::string(kStaffPassword)); }), "");
  svc.Logout();

  svc.Login("admin", InstallationSettings{}.initialAdminPassword);
  const std::int64_t orphan = scalar("SELECT MIN(id) FROM customer WHERE owner_user_id = " +
                                     std::to_string(result_.departedUserId));
  // The administrator can open a customer whose owner is gone: the old owner id stays on the
  // record, and the name comes back empty instead of the call failing.
  const auto customer = svc.GetCustomer(orphan);
  EXPECT_EQ(customer.ownerUserId, result_.departedUserId);
  EXPECT_EQ(customer.ownerName, "");
  svc.Logout();
}

// The objects of a schema, by name, so that the order in which they were made does not count.
std::vector<database::SchemaObject> byName(std::vector<database::SchemaObject> objects) {
  std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return objects;
}

TEST_F(StressSetTest, TheFileIsANormalDatabaseOfTheProgram) {
  EXPECT_EQ(text("PRAGMA journal_mode"), "wal");
  // SQLite answers the single row "ok" when it finds no damage, and otherwise describes the
  // problem, which then appears in the failure message.
  EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(scalar("PRAGMA user_version"), database::kSchemaVersion);
  // Every table, index and trigger a new file gets from the schema's steps is there after the fill,
  // the indexes dropped for it made again by the very statements that made them.
  auto fresh = database::openInMemory();
  // The reference schema is built in memory by the same upgrade steps a new file goes through, so
  // this test needs no list of its own to keep in step with the schema.
  database::ConnectionLock freshConn(fresh);
  database::upgradeSchema(freshConn);
  auto conn = database::connect();
  EXPECT_EQ(byName(database::schemaObjects(conn)), byName(database::schemaObjects(freshConn)));
  // Statistics would steer the planner away from what a real installation does.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'sqlite_stat%'"), 0);
}

// Fills a fresh data directory and answers the fingerprint of its rows.
std::string fillAndFingerprint(std::uint64_t seed, const Calendar& calendar) {
  // Every call has its own services and directory, because the fill accepts only a fresh database.
  // The fingerprint is taken before they are destroyed at the return.
  testing::ServicesInTempDir services;
  fillStressSet(seed, targetsFor(0.002), calendar, {});
  return fingerprint();
}

TEST(StressSetGeneration, TheSameSeedAndDayGiveTheSameRows) {
  setInstallationSettings({});
  const Calendar day(kMarchFirst2025, kEastEight);
  const std::string first = fillAndFingerprint(11, day);
  // Two empty fingerprints would also be equal, so the size is checked before the comparison means
  // anything.
  EXPECT_GT(first.size(), 10'000u);
  EXPECT_EQ(fillAndFingerprint(11, day), first);
  EXPECT_NE(fillAndFingerprint(12, day), first);
  // The day feeds into the rows as well as the seed: moving it by one must change them.
  EXPECT_NE(fillAndFingerprint(11, Calendar(kMarchFirst2025 + 1, kEastEight)), first);
}

TEST(StressSetGeneration, RefusesADatabaseThatIsNotFreshAndLeavesItAsItWas) {
  setInstallationSettings({});
  testing::ServicesInTempDir services;
  const Calendar day(kMarchFirst2025, 0);
  fillStressSet(3, targetsFor(0.002), day, {});
  const std::string before = fingerprint();
  // The second fill meets the rows of the first and must be refused. The checks after it make sure
  // that the refusal changed no row and did not leave the database on the in-memory journal.
  EXPECT_EQ(errorOf([&] { fillStressSet(3, targetsFor(0.002), day, {}); }),
            "数据库不是新建的：只能在刚创建的数据库中生成压力数据");
  EXPECT_EQ(fingerprint(), before);
  EXPECT_EQ(text("PRAGMA journal_mode"), "wal");
}

TEST(StressSetGeneration, ScaleMultipliesEveryTableButTheAccounts) {
  const Targets small = targetsFor(0.01);
  EXPECT_EQ(small.staff, 19);
  EXPECT_EQ(small.customers, 2000);
  EXPECT_EQ(small.follows, 10000);
  EXPECT_EQ(small.attachments, 200);
  EXPECT_EQ(small.followsPerBusyCustomer, 20);
  EXPECT_EQ(small.plansPerBusyProject, 2);
  const Targets full = targetsFor(1);
  EXPECT_EQ(full.follows, 1'000'000);
  EXPECT_EQ(full.recordsPerBusyProject, 200);
  // The values lie on or just outside the limits, such as 0.0009 under 0.001. NaN has its own
  // place because every ordered comparison with it is false, so a test for "too small or too
  // large" alone would let it through.
  for (double bad : {0.0, -1.0, 0.0009, 20.5, std::nan("")}) {
    EXPECT_THAT(errorOf([&] { targetsFor(bad); }), ::testing::StartsWith("规模应在")) << bad;
  }
}

TEST(StressCalendar, WritesTheStoredShapes) {
  EXPECT_EQ(Calendar::date(0), "1970-01-01");
  // Days and seconds before 1970 must round down: one second before the epoch is 23:59:59 of day
  // -1, where truncating division would give day 0.
  EXPECT_EQ(Calendar::date(-1), "1969-12-31");
  EXPECT_EQ(Calendar::date(kMarchFirst2025 - 1), "2025-02-28");
  EXPECT_EQ(Calendar::date(kMarchFirst2025 + 365), "2026-03-01");
  EXPECT_EQ(Calendar::utcTime(0), "1970-01-01 00:00:00");
  EXPECT_EQ(Calendar::utcTime(-1), "1969-12-31 23:59:59");
  const Calendar shanghai(kMarchFirst2025, kEastEight);
  // 08:30:00 on 1 March 2025 in UTC+8 is 00:30:00 UTC.
  const std::int64_t moment = kMarchFirst2025 * kSecondsPerDay + 1800;
  EXPECT_EQ(Calendar::utcTime(moment), "2025-03-01 00:30:00");
  // Half past midnight UTC is 1,800 seconds into the day; adding 28,800 gives 30,600, which is
  // 08:30:00 local on the same date.
  EXPECT_EQ(shanghai.localStamp(moment), "20250301083000");
  EXPECT_EQ(shanghai.todayStartUtc(), kMarchFirst2025 * kSecondsPerDay - kEastEight);
  EXPECT_EQ(shanghai.localDay(shanghai.todayStartUtc()), kMarchFirst2025);
  // One second before local midnight already belongs to the day before, so the boundary itself is
  // the first second of the new day.
  EXPECT_EQ(shanghai.localDay(shanghai.todayStartUtc() - 1), kMarchFirst2025 - 1);
  const Calendar westOfUtc(kMarchFirst2025, -5 * 3600);
  // A western offset takes the time back over midnight: 00:30 less five hours is 19:30 on 28
  // February.
  EXPECT_EQ(westOfUtc.localStamp(moment), "20250228193000");
}

TEST(StressOptions, ReadsTheCommandLine) {
  const Options all = parseOptions({"--data-dir", "/d", "--seed", "42", "--scale", "0.5", "--force"});
  EXPECT_EQ(all.dataDir, "/d");
  EXPECT_EQ(all.seed, 42u);
  EXPECT_DOUBLE_EQ(all.scale, 0.5);
  EXPECT_TRUE(all.force);
  // Only the directory is required; the seed and the scale default to 1, and a name outside ASCII
  // has to come through unchanged.
  const Options plain = parseOptions({"--data-dir", "数据"});
  EXPECT_EQ(plain.seed, 1u);
  EXPECT_DOUBLE_EQ(plain.scale, 1.0);
  EXPECT_FALSE(plain.force);

  // A missing value and an empty one have separate messages. A seed of -1 is refused, not wrapped
  // round to a huge unsigned number, and 12x is refused although it starts with digits.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{}, "缺少参数 --data-dir"},
      {{"--seed", "3"}, "缺少参数 --data-dir"},
      {{"--data-dir"}, "参数 --data-dir 缺少值"},
      {{"--data-dir", ""}, "参数 --data-dir 不能为空"},
      {{"--data-dir", "/d", "--seed", "-1"}, "参数 --seed 的值不是有效的数: -1"},
      {{"--data-dir", "/d", "--seed", "12x"}, "参数 --seed 的值不是有效的数: 12x"},
      {{"--data-dir", "/d", "--scale", ""}, "参数 --scale 的值不是有效的数: "},
      {{"--data-dir", "/d", "--verbose"}, "未知的参数: --verbose"},
  };
  for (const auto& [args, message] : refused) {
    EXPECT_EQ(errorOf([&] { parseOptions(args); }), message + "\n" + kUsage);
  }
}

}  // namespace
}  // namespace velmora::stress
