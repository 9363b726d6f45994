#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "base/error.h"
#include "database/schema_check.h"
#include "database/schema_steps.h"
#include "database/seed.h"
#include "database/sql.h"
#include "platform/bcrypt.h"
#include "testing/database_fixture.h"
#include "testing/error_of.h"

namespace velmora::database {
namespace {

using velmora::testing::DatabaseTest;
using velmora::testing::TempDir;

std::int64_t scalar(const char* sql) {
  auto conn = connect();
  Statement s(conn, sql);
  EXPECT_TRUE(s.step());
  return s.columnInt(0);
}

std::string text(const char* sql) {
  auto conn = connect();
  Statement s(conn, sql);
  EXPECT_TRUE(s.step());
  return s.columnText(0);
}

std::string initError(const std::string& db, const std::string& root) {
  return velmora::testing::errorOf([&] { Init(db, root); });
}

TEST_F(DatabaseTest, FirstStartCreatesSchemaRootAndOneAdministrator) {
  // The nine of the ledger and five derived ones: the customer search table and its tally, the
  // project summary and its tally of money owed, the next visit per customer; the trigram index
  // over each search table, a virtual table with its three tables of index data; the receivables
  // by month and by project; the automatic backup's settings and the packages it wrote; the
  // refused sign-ins of the team server.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"), 27);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND sql LIKE 'CREATE VIRTUAL TABLE %' "
                   "AND name IN ('customer_search_fts', 'project_summary_fts')"),
            2);
  // The eleven of the schema, four that serve the dashboard, two that serve the customer list,
  // four on the project summary, three on the receivables by project, four that sort the lists,
  // the refused sign-ins by time.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 29);
  EXPECT_TRUE(std::filesystem::is_directory(attachmentRoot()));
  EXPECT_EQ(text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar("PRAGMA foreign_keys"), 1);
  // A new file has had every step of the schema.
  EXPECT_EQ(scalar("PRAGMA user_version"), kSchemaVersion);

  auto conn = connect();
  Statement admin(conn, "SELECT username, password_hash, role, enable, create_time FROM sys_user");
  ASSERT_TRUE(admin.step());
  EXPECT_EQ(admin.columnText(0), "admin");
  const std::string hash = admin.columnText(1);
  EXPECT_EQ(hash.size(), 60u);
  EXPECT_EQ(hash.substr(0, 7), "$2a$10$");
  EXPECT_TRUE(platform::bcryptVerify("tulip4Rx", hash));
  EXPECT_FALSE(platform::bcryptVerify("tulip4rx", hash));
  EXPECT_EQ(admin.columnText(2), "admin");
  EXPECT_EQ(admin.columnInt(3), 1);
  const auto created = admin.columnTime(4);
  EXPECT_TRUE(created.valid);
  EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - created.value), std::chrono::minutes(1));
  EXPECT_FALSE(admin.step());
}

TEST_F(DatabaseTest, SecondStartChangesNothingAndKeepsIds) {
  {
    auto conn = connect();
    Statement(conn, "INSERT INTO customer (name, owner_user_id) VALUES ('甲', 1), ('乙', 1)").run();
    Statement(conn, "DELETE FROM customer WHERE name = '乙'").run();
  }
  const std::string before = text("SELECT group_concat(id || username || password_hash || create_time) FROM sys_user");
  Init(dbPath(), attachmentRoot());
  EXPECT_EQ(text("SELECT group_concat(id || username || password_hash || create_time) FROM sys_user"), before);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer"), 1);
  // AUTOINCREMENT never hands out an id twice, also across starts.
  auto conn = connect();
  Statement(conn, "INSERT INTO customer (name, owner_user_id) VALUES ('丙', 1)").run();
  EXPECT_EQ(scalar("SELECT MAX(id) FROM customer"), 3);
}

TEST_F(DatabaseTest, DisabledAdministratorStillCounts) {
  {
    auto conn = connect();
    Statement(conn, "UPDATE sys_user SET enable = 0").run();
  }
  Init(dbPath(), attachmentRoot());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sys_user"), 1);
}

TEST_F(DatabaseTest, StaffAccountNamedAdminMakesTheSeedFail) {
  {
    auto conn = connect();
    Statement(conn, "UPDATE sys_user SET role = 'staff'").run();
  }
  const std::string error = initError(dbPath(), attachmentRoot());
  EXPECT_EQ(error.rfind("创建默认管理员失败: ", 0), 0u) << error;
  EXPECT_NE(error.find("UNIQUE"), std::string::npos) << error;
}

TEST_F(DatabaseTest, UnhashableInitialPasswordFailsOnlyWhenNeeded) {
  setInstallationSettings({std::string(73, 'x'), "p"});
  EXPECT_EQ(initError(dbPath(), attachmentRoot()), "");  // an administrator exists: nothing to hash

  TempDir fresh;
  const std::string error = initError(fresh.file("velmora.db"), fresh.file("attachment"));
  EXPECT_EQ(error.rfind("生成密码哈希失败: ", 0), 0u) << error;
}

TEST_F(DatabaseTest, InitialPasswordComesFromTheSettings) {
  TempDir fresh;
  setInstallationSettings({"本店专用口令", "p"});
  Init(fresh.file("velmora.db"), fresh.file("attachment"));
  EXPECT_TRUE(platform::bcryptVerify("本店专用口令", text("SELECT password_hash FROM sys_user")));
}

TEST_F(DatabaseTest, EachFailingStepHasItsMessage) {
  TempDir other;
  std::ofstream(other.file("blocker")) << "a file where a directory should be";
  std::ofstream(other.file("garbage.db")) << std::string(4096, 'g');

  struct Case {
    std::string db, root, prefix;
  } cases[] = {
      {other.file("missing/velmora.db"), other.file("attachment"), "设置数据库参数失败: "},
      {other.file("garbage.db"), other.file("attachment"), "设置数据库参数失败: "},
      {other.file("ok.db"), other.file("blocker/attachment"), "创建目录失败 " + other.file("blocker/attachment") + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db);
    const std::string error = initError(c.db, c.root);
    EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << error;
    EXPECT_GT(error.size(), c.prefix.size()) << "the cause is missing";
  }
}

// The first version's statements run in one transaction with its version: a failing one takes the
// tables made before it back with it, and the file is left as it was, to be tried again next time.
TEST_F(DatabaseTest, SchemaFailureNamesTheCauseAndLeavesTheFileAsItWas) {
  TempDir other;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.file("velmora.db").c_str(), &db), SQLITE_OK);
    // A view where a table is expected: CREATE TABLE IF NOT EXISTS passes, its index cannot.
    ASSERT_EQ(sqlite3_exec(db, "CREATE VIEW customer AS SELECT 1 AS owner_user_id", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const std::string error = initError(other.file("velmora.db"), other.file("attachment"));
  EXPECT_EQ(error, "初始化表结构失败: views may not be indexed");
  EXPECT_EQ(text("SELECT group_concat(type || ' ' || name) FROM sqlite_master"), "view customer");
  EXPECT_EQ(scalar("PRAGMA user_version"), 0);
  EXPECT_EQ(text("PRAGMA journal_mode"), "delete");
}

TEST_F(DatabaseTest, CreateTimeReadsBackAsUtc) {
  auto conn = connect();
  Statement(conn, "INSERT INTO project_log (project_id, create_user_id, log_time) VALUES (1, 1, '2025-03-01 08:30:00')")
      .run();
  Statement read(conn, "SELECT log_time FROM project_log");
  ASSERT_TRUE(read.step());
  EXPECT_EQ(formatRfc3339(read.columnTime(0).value), "2025-03-01T08:30:00Z");
}

TEST_F(DatabaseTest, TextThatFitsNoTimeFormFailsTheRead) {
  auto conn = connect();
  Statement(conn, "INSERT INTO project_log (project_id, create_user_id, log_time) VALUES (1, 1, 'last week')").run();
  Statement read(conn, "SELECT log_time FROM project_log");
  ASSERT_TRUE(read.step());
  EXPECT_THROW(read.columnTime(0), Error);
}

TEST_F(DatabaseTest, ClosedHandleFailsEveryCallUntilReopened) {
  Close();
  EXPECT_THROW(connect(), Error);
  try {
    connect();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "数据库已关闭");
  }
  Reopen(dbPath());
  EXPECT_EQ(scalar("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(text("PRAGMA journal_mode"), "wal");  // travels with the file
  EXPECT_EQ(databasePath(), dbPath());
}

TEST_F(DatabaseTest, FailedReopenLeavesEveryLaterCallFailing) {
  TempDir other;
  std::ofstream(other.file("not-a-db")) << std::string(4096, 'x');
  try {
    Reopen(other.file("not-a-db"));
    ADD_FAILURE() << "reopened garbage";
  } catch (const Error& e) {
    EXPECT_EQ(e.text().rfind("重新打开数据库失败: ", 0), 0u) << e.text();
  }
  EXPECT_THROW(connect(), Error);
}

TEST_F(DatabaseTest, TransactionRollsBackUnlessCommitted) {
  auto conn = connect();
  {
    Transaction tx(conn);
    Statement(conn, "INSERT INTO customer (name, owner_user_id) VALUES ('回滚', 1)").run();
  }
  {
    Transaction tx(conn);
    Statement(conn, "INSERT INTO customer (name, owner_user_id) VALUES ('提交', 1)").run();
    tx.commit();
  }
  Statement names(conn, "SELECT group_concat(name) FROM customer");
  ASSERT_TRUE(names.step());
  EXPECT_EQ(names.columnText(0), "提交");
}

TEST_F(DatabaseTest, BoundValuesAreNeverSql) {
  const std::string hostile = "x'); DROP TABLE customer; --";
  auto conn = connect();
  Statement insert(conn, "INSERT INTO customer (name, owner_user_id) VALUES (?, ?)");
  insert.bindAll(hostile, std::int64_t{1}).run();
  Statement read(conn, "SELECT name FROM customer");
  ASSERT_TRUE(read.step());
  EXPECT_EQ(read.columnText(0), hostile);
}

// Many threads reading and writing through the one connection, with transactions in between:
// none may see "database is locked", and every row written must be there at the end.
TEST_F(DatabaseTest, ConcurrentReadsAndWritesNeverFailAndLoseNothing) {
  constexpr int kThreads = 16;
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> written{0};
  std::atomic<int> failures{0};
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; !stop; ++i) {
          auto conn = connect();
          if (t % 4 == 0) {
            Transaction tx(conn);
            Statement insert(conn, "INSERT INTO customer (name, owner_user_id) VALUES (?, ?)");
            insert.bindAll("批量", std::int64_t{t}).run();
            Statement again(conn, "INSERT INTO customer (name, owner_user_id) VALUES (?, ?)");
            again.bindAll("批量", std::int64_t{t}).run();
            tx.commit();
            written += 2;
          } else if (t % 4 == 1) {
            Statement insert(conn, "INSERT INTO customer_follow (customer_id, create_user_id) VALUES (?, ?)");
            insert.bindAll(std::int64_t{i}, std::int64_t{t}).run();
            ++written;
          } else {
            Statement read(conn, "SELECT id, name FROM customer WHERE owner_user_id = ? ORDER BY id DESC LIMIT 20");
            read.bind(1, std::int64_t{t - 2});
            while (read.step()) {
            }
          }
        }
      } catch (const Error& e) {
        errors[t] = e.text();
        ++failures;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  for (auto& th : threads) th.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(failures, 0);
  EXPECT_GT(written.load(), 100);
  EXPECT_EQ(scalar("SELECT (SELECT COUNT(*) FROM customer) + (SELECT COUNT(*) FROM customer_follow)"),
            written.load());
}

// The checks of a file that is only looked at: under a name holding the characters a file name in
// a URI must escape, they read the very file, and they leave it and its directory as they were,
// with no journal files made.
TEST_F(DatabaseTest, AFileThatIsOnlyCheckedIsReadUnderAnyNameAndNotWritten) {
  namespace fs = std::filesystem;
  const fs::path odd = fs::path(dir.file("a?b#c%41 客户 (1)")) / "velmora.db";
  fs::create_directories(odd.parent_path());
  snapshotTo(dbPath(), odd.string());
  // Where the name would lead if "?" cut it or "%41" were decoded: files that are no ledger.
  for (const fs::path& decoy : {fs::path(dir.file("a")), fs::path(dir.file("a?b#cA 客户 (1)")) / "velmora.db"}) {
    fs::create_directories(decoy.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(decoy.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE decoy (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  auto listing = [&] {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(odd.parent_path())) {
      std::ifstream in(e.path(), std::ios::binary);
      files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  };
  const auto before = listing();
  ASSERT_EQ(before.size(), 1u);

  EXPECT_NO_THROW(verifyDatabaseFile(odd.string()));
  const SchemaCheck check = checkSchema(odd.string());
  EXPECT_TRUE(check.fits()) << check.mismatch;
  EXPECT_EQ(check.version, kSchemaVersion);
  EXPECT_EQ(listing(), before);
  EXPECT_EQ(checkSchema(dir.file("a")).mismatch, "不是本软件的数据库（没有本软件的表）");

  const std::string absent = (odd.parent_path() / "absent.db").string();
  EXPECT_NE(velmora::testing::errorOf([&] { checkSchema(absent); }), "");
  EXPECT_NE(velmora::testing::errorOf([&] { verifyDatabaseFile(absent); }), "");
  EXPECT_FALSE(fs::exists(absent));
}

TEST(EnsureDir, CreatesParentsAndReportsTheDirectory) {
  TempDir dir;
  ensureDir(dir.file("a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b/c")));
  const auto perms = std::filesystem::status(dir.file("a/b/c")).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::others_write, std::filesystem::perms::none);
}

}  // namespace
}  // namespace velmora::database
