// Schema versions: files of every earlier version, with rows in them, brought to the current one
// with every row kept and the derived tables equal to the statements they stand for; files of a
// newer version refused and left alone; a failing step leaving the file as it was.
//
// testdata/unversioned_ledger.db was written by the program as it stood just before versions:
// database::Init on a new file, then testdata/unversioned_ledger_rows.sql through the same
// connection, so that the derived tables were kept by that program's triggers. Its page size was
// then lowered to 512 bytes by VACUUM, which keeps every row and id, so that the file stays small.
#include "database/schema_upgrade.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "database/handle.h"
#include "database/schema.h"
#include "database/schema_steps.h"
#include "testing/database_fixture.h"
#include "testing/error_of.h"

namespace velmora::database {
namespace {

namespace fs = std::filesystem;
using velmora::testing::DatabaseTest;
using velmora::testing::errorOf;
using velmora::testing::TempDir;

const fs::path kTestData = VELMORA_DATABASE_TESTDATA;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A connection of SQLite's own to a file, apart from the program's handle, to make files and to
// read them back by means the program does not share.
class RawFile {
 public:
  explicit RawFile(const fs::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "open " << path;
  }
  ~RawFile() { sqlite3_close(db_); }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  void run(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) ADD_FAILURE() << sql << ": " << err;
    sqlite3_free(err);
  }
  // Every row of the query, its columns quoted as SQL literals and joined with "|".
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i > 0) row += "|";
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        switch (sqlite3_column_type(stmt, i)) {
          case SQLITE_NULL:
            row += "NULL";
            break;
          case SQLITE_TEXT:
            row += "'" + std::string(text) + "'";
            break;
          default:
            row += text;
            break;
        }
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }
  std::string one(const std::string& sql) {
    const auto all = rows(sql);
    return all.empty() ? "" : all.front();
  }

 private:
  sqlite3* db_ = nullptr;
};

const char* const kLedgerTables[] = {"sys_user",
                                     "customer",
                                     "customer_follow",
                                     "customer_quote",
                                     "project",
                                     "project_payment_plan",
                                     "project_payment_record",
                                     "project_log",
                                     "project_attachment"};

// Every row of the nine tables, and the ids they will hand out next.
std::map<std::string, std::vector<std::string>> ledgerRows(const fs::path& path) {
  RawFile file(path);
  std::map<std::string, std::vector<std::string>> rows;
  for (const char* table : kLedgerTables)
    rows[table] = file.rows(std::string("SELECT * FROM ") + table + " ORDER BY id");
  rows["sqlite_sequence"] = file.rows("SELECT name, seq FROM sqlite_sequence ORDER BY name");
  return rows;
}

// The objects of a file's schema, by kind and name, with their texts.
std::vector<std::string> schemaOf(const fs::path& path) {
  return RawFile(path).rows(
      "SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite%' ORDER BY type, name");
}

// What each derived table stands for, written as the plain statement over the ledger, beside the
// same columns read from the table. Version 3 has the first layout of the customer search table.
struct DerivedPair {
  const char* table;
  std::string derived;
  std::string plain;
};

const std::string kSearchPlainV3 =
    "SELECT id, owner_user_id, is_delete, type, level, lower(name) || char(31) || lower(contact_name) || char(31) || "
    "lower(phone) FROM customer ORDER BY id";
const std::string kSearchPlain =
    "SELECT c.id, c.owner_user_id, c.is_delete, c.type, c.level, lower(c.name) || char(31) || lower(c.contact_name) || "
    "char(31) || lower(c.phone), (SELECT MIN(f.next_visit_time) FROM customer_follow f WHERE f.customer_id = c.id AND "
    "f.next_visit_time <> '') AS next_due FROM customer c";
const std::string kSummaryPlain =
    "SELECT p.id, p.customer_id, p.owner_user_id, p.is_delete, ROUND(p.contract_amount * 100) AS contract, "
    "(SELECT COALESCE(SUM(ROUND(r.real_amount * 100)), 0.0) FROM project_payment_record r WHERE r.project_id = p.id) "
    "AS received, (SELECT MIN(l.plan_date) FROM project_payment_plan l WHERE l.project_id = p.id), "
    "lower(p.project_name) || char(31) || lower(p.contract_no), "
    "(SELECT lower(c.name) FROM customer c WHERE c.id = p.customer_id) FROM project p";

// Every three-character piece of the texts `texts` yields (columns id and one text each), once
// per row: what a trigram index without positions holds.
std::string trigramsPlain(const std::string& texts) {
  return "WITH RECURSIVE t(id, text) AS (" + texts +
         "), piece(id, text, at) AS (SELECT id, text, 1 FROM t WHERE length(text) >= 3 UNION ALL SELECT id, text, at + "
         "1 FROM piece WHERE at + 3 <= length(text)) SELECT DISTINCT substr(text, at, 3), id FROM piece ORDER BY 1, 2";
}

// The pieces a trigram index holds, by row, read through a vocabulary table made for the reading
// connection alone (see readerOf).
std::string trigramsHeld(const char* index) {
  return std::string("SELECT term, doc FROM temp.") + index + "_terms ORDER BY 1, 2";
}

// Every three-character piece of the texts `texts` yields (columns id, the index's column and one
// text each) at its character offset: what a trigram index with positions holds.
std::string trigramsAtPlain(const std::string& texts) {
  return "WITH RECURSIVE t(id, col, text) AS (" + texts +
         "), piece(id, col, text, at) AS (SELECT id, col, text, 1 FROM t WHERE length(text) >= 3 UNION ALL SELECT id, "
         "col, text, at + 1 FROM piece WHERE at + 3 <= length(text)) SELECT substr(text, at, 3), id, col, at - 1 FROM "
         "piece ORDER BY 1, 2, 3, 4";
}

std::string trigramsAtHeld(const char* index) {
  return std::string("SELECT term, doc, col, offset FROM temp.") + index + "_terms ORDER BY 1, 2, 3, 4";
}

// A row's flags as the index of version 10 holds them: live or voided, and the owner.
std::string flagsPlain(const std::string& row) {
  return "CASE WHEN " + row + ".is_delete = 0 THEN 'live' ELSE 'void' END || ' u' || " + row + ".owner_user_id || '.'";
}

std::vector<DerivedPair> derivedPairs(int version) {
  if (version < 3) return {};
  if (version == 3) {
    return {{"customer_search",
             "SELECT id, owner_user_id, is_delete, type, level, hay FROM customer_search ORDER BY id", kSearchPlainV3}};
  }
  std::vector<DerivedPair> indexes;
  if (version >= 10) {
    // Only projects with a customer row are searched, and held.
    indexes = {
        {"customer_search_fts", trigramsAtHeld("customer_search_fts"),
         trigramsAtPlain("SELECT id, 'hay', lower(name) || char(31) || lower(contact_name) || char(31) || lower(phone) "
                         "|| char(31) FROM customer c UNION ALL SELECT id, 'tags', " + flagsPlain("c") +
                         " FROM customer c")},
        {"project_summary_fts", trigramsAtHeld("project_summary_fts"),
         trigramsAtPlain("SELECT p.id, 'hay', lower(p.project_name) || char(31) || lower(p.contract_no) || char(31) "
                         "FROM project p JOIN customer c ON c.id = p.customer_id UNION ALL SELECT p.id, 'customer_name', "
                         "lower(c.name) || char(31) FROM project p JOIN customer c ON c.id = p.customer_id UNION ALL SELECT p.id, 'tags', " +
                         flagsPlain("p") + " FROM project p JOIN customer c ON c.id = p.customer_id")},
    };
  } else if (version >= 5) {
    indexes = {
        {"customer_search_fts", trigramsHeld("customer_search_fts"),
         trigramsPlain("SELECT id, lower(name) || char(31) || lower(contact_name) || char(31) || lower(phone) FROM "
                       "customer")},
        {"project_summary_fts", trigramsHeld("project_summary_fts"),
         trigramsPlain("SELECT id, lower(project_name) || char(31) || lower(contract_no) FROM project UNION ALL "
                       "SELECT p.id, lower(c.name) FROM project p JOIN customer c ON c.id = p.customer_id")},
    };
  }
  std::vector<DerivedPair> pairs = {
      {"customer_search",
       "SELECT id, owner_user_id, is_delete, type, level, hay, next_due FROM customer_search ORDER BY id",
       kSearchPlain + " ORDER BY c.id"},
      // A count that reaches 0 takes its row with it.
      {"customer_tally", "SELECT owner_user_id, is_delete, next_due, n FROM customer_tally ORDER BY 1, 2, 3",
       "SELECT owner_user_id, is_delete, COALESCE(next_due, ''), COUNT(*) FROM (" + kSearchPlain +
           ") GROUP BY 1, 2, 3 ORDER BY 1, 2, 3"},
      {"project_summary",
       "SELECT id, customer_id, owner_user_id, is_delete, contract_cents, received_cents, first_plan_date, hay, "
       "customer_name FROM project_summary ORDER BY id",
       kSummaryPlain + " ORDER BY p.id"},
      // A sum that comes back to 0 may keep its row; a missing row owes nothing either.
      {"project_due_tally",
       "SELECT owner_user_id, is_delete, due_cents FROM project_due_tally WHERE due_cents <> 0 ORDER BY 1, 2",
       "SELECT owner_user_id, is_delete, SUM(MAX(0, contract - received)) FROM (" + kSummaryPlain +
           ") GROUP BY 1, 2 HAVING SUM(MAX(0, contract - received)) <> 0 ORDER BY 1, 2"},
  };
  pairs.insert(pairs.end(), indexes.begin(), indexes.end());
  if (version >= 6) {
    // Months whose sums came back to 0 may keep their rows; a missing row holds no money either.
    pairs.push_back(
        {"receivable_month",
         "SELECT owner_user_id, is_delete, month, planned_cents, received_cents FROM receivable_month "
         "WHERE planned_cents <> 0 OR received_cents <> 0 ORDER BY 1, 2, 3",
         "SELECT p.owner_user_id, p.is_delete, m, SUM(planned), SUM(received) FROM (SELECT project_id, "
         "substr(plan_date, 1, 7) AS m, ROUND(plan_amount * 100) AS planned, 0.0 AS received FROM "
         "project_payment_plan UNION ALL SELECT project_id, substr(real_date, 1, 7), 0.0, ROUND(real_amount * 100) "
         "FROM project_payment_record) JOIN project p ON p.id = project_id GROUP BY 1, 2, 3 "
         "HAVING SUM(planned) <> 0 OR SUM(received) <> 0 ORDER BY 1, 2, 3"});
    // Per project: what it still owes while live, whether it has instalments, and the first
    // instalment, in date and id order, whose running total exceeds what was received.
    pairs.push_back(
        {"project_receivable",
         "SELECT id, owner_user_id, customer_id, due_cents, has_plan, unpaid_date FROM project_receivable ORDER BY id",
         "SELECT p.id, p.owner_user_id, p.customer_id, CAST(CASE WHEN p.is_delete = 0 THEN MAX(0, contract - received) "
         "ELSE 0 END AS REAL), EXISTS (SELECT 1 FROM project_payment_plan a WHERE a.project_id = p.id), "
         "(SELECT MIN(a.plan_date) FROM project_payment_plan a WHERE a.project_id = p.id AND "
         "(SELECT SUM(ROUND(b.plan_amount * 100)) FROM project_payment_plan b WHERE b.project_id = p.id AND "
         "(b.plan_date < a.plan_date OR (b.plan_date = a.plan_date AND b.id <= a.id))) > received) FROM (" +
             kSummaryPlain + ") AS p ORDER BY p.id"});
  }
  if (version >= 8) {
    // Every customer, with the next visit of its latest follow-up that has one.
    pairs.push_back({"customer_next_visit",
                     "SELECT customer_id, next_visit_time, follow_id FROM customer_next_visit ORDER BY 1",
                     "SELECT c.id, (SELECT f.next_visit_time FROM customer_follow f WHERE f.customer_id = c.id AND "
                     "f.next_visit_time <> '' ORDER BY f.follow_time DESC, f.id DESC LIMIT 1), (SELECT f.id FROM "
                     "customer_follow f WHERE f.customer_id = c.id AND f.next_visit_time <> '' ORDER BY "
                     "f.follow_time DESC, f.id DESC LIMIT 1) FROM customer c ORDER BY 1"});
  }
  return pairs;
}

// A connection to read the derived tables of a file of the version with: the trigram indexes'
// vocabularies in its own temporary schema, which the file never sees.
std::unique_ptr<RawFile> readerOf(const fs::path& path, int version) {
  auto file = std::make_unique<RawFile>(path);
  if (version >= 5) {
    for (const char* index : {"customer_search_fts", "project_summary_fts"}) {
      file->run(std::string("CREATE VIRTUAL TABLE temp.") + index + "_terms USING fts5vocab(main, " + index +
                ", instance)");
    }
  }
  return file;
}

// The derived tables of the version that differ from their statements.
std::vector<std::string> staleDerivedTables(const fs::path& path, int version) {
  const auto file = readerOf(path, version);
  std::vector<std::string> stale;
  for (const auto& pair : derivedPairs(version)) {
    if (file->rows(pair.derived) != file->rows(pair.plain)) stale.push_back(pair.table);
  }
  return stale;
}

void expectDerivedTablesMatch(const fs::path& path, int version, const std::string& when) {
  const auto file = readerOf(path, version);
  for (const auto& pair : derivedPairs(version)) {
    const auto derived = file->rows(pair.derived);
    EXPECT_FALSE(derived.empty()) << pair.table << " " << when;
    EXPECT_EQ(derived, file->rows(pair.plain)) << pair.table << " " << when;
  }
}

// Edits of every kind after an upgrade, so that the triggers the steps made are seen at work.
constexpr const char* kEdits =
    "INSERT INTO customer (name, contact_name, phone, owner_user_id) VALUES ('升级后的客户', 'Zoe', '400', 3);"
    "UPDATE customer SET name = 'RENAMED 客户', owner_user_id = 3 WHERE id = 1;"
    "UPDATE customer SET is_delete = 1 WHERE id = 2;"
    "DELETE FROM customer WHERE id = 4;"
    "INSERT INTO customer_follow (customer_id, next_visit_time, create_user_id) VALUES (2, '2024-11-11', 3);"
    "UPDATE customer_follow SET next_visit_time = '' WHERE id = 2;"
    "UPDATE customer_follow SET customer_id = 2 WHERE id = 1;"
    "DELETE FROM customer_follow WHERE id = 4;"
    "INSERT INTO project_payment_record (project_id, real_date, real_amount) VALUES (2, '2025-06-01', 1.05);"
    "UPDATE project_payment_record SET real_amount = 99999.99 WHERE id = 2;"
    "UPDATE project_payment_record SET project_id = 2 WHERE id = 3;"
    "DELETE FROM project_payment_record WHERE id = 5;"
    "INSERT INTO project_payment_plan (project_id, plan_date, plan_amount) VALUES (2, '2024-01-01', 3);"
    "UPDATE project_payment_plan SET project_id = 4 WHERE id = 2;"
    "DELETE FROM project_payment_plan WHERE id = 3;"
    "UPDATE project SET contract_amount = 12.345, owner_user_id = 1 WHERE id = 2;"
    "UPDATE project SET is_delete = 0 WHERE id = 3;"
    "INSERT INTO project (customer_id, project_name, owner_user_id, contract_amount) VALUES (1, 'P-新', 2, 7);"
    "DELETE FROM project WHERE id = 4;";

// A program connection to a file of its own, for bringing it to a chosen version.
void upgradeFile(const fs::path& path, int target) {
  auto handle = std::make_shared<Handle>(path.string());
  ASSERT_EQ(sqlite3_open(path.c_str(), &handle->db), SQLITE_OK);
  ConnectionLock conn(handle);
  upgradeSchema(conn, target);
}

int versionFoundIn(const fs::path& path) {
  auto handle = std::make_shared<Handle>(path.string());
  EXPECT_EQ(sqlite3_open(path.c_str(), &handle->db), SQLITE_OK);
  ConnectionLock conn(handle);
  return schemaVersionOf(conn);
}

// An administrator first, so that opening adds none, then the fixture's rows of every kind.
void addRows(const fs::path& path) {
  RawFile file(path);
  file.run("INSERT INTO sys_user (username, password_hash, role) VALUES ('admin', 'x', 'admin')");
  file.run(readFile(kTestData / "unversioned_ledger_rows.sql"));
}

// A file at the given version made by the steps, with rows; without its version when unversioned,
// as the programs before versions left it.
void makeFile(const fs::path& path, int version, bool unversioned) {
  upgradeFile(path, version);
  addRows(path);
  if (unversioned) RawFile(path).run("PRAGMA user_version = 0");
}

// The schema a new file has at the given version.
std::vector<std::string> freshSchema(int version) {
  TempDir dir;
  upgradeFile(dir.path() / "fresh.db", version);
  return schemaOf(dir.path() / "fresh.db");
}

// Every file beside the database, with its bytes.
std::map<std::string, std::string> filesIn(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) files[e.path().filename().string()] = readFile(e.path());
  }
  return files;
}

class SchemaUpgradeTest : public DatabaseTest {
 protected:
  // Opens the file as the program does at start and closes it again, so it can be read alone.
  std::string openAtStart(const fs::path& path) {
    const std::string error = errorOf([&] { Init(path.string(), (path.parent_path() / "attachment").string()); });
    try {
      Close();
    } catch (const Error&) {
    }
    return error;
  }
};

TEST(SchemaSteps, TheFirstIsTheTwentyStatementsAndTheVersionIsTheLast) {
  EXPECT_EQ(std::size(kVersion1Statements), 20u);
  EXPECT_EQ(static_cast<int>(schemaSteps().size()), kSchemaVersion);
  EXPECT_EQ(freshSchema(1).size(), 20u);
  // Every step adds to the schema.
  for (int version = 1; version < kSchemaVersion; ++version) {
    EXPECT_NE(freshSchema(version), freshSchema(version + 1)) << version;
  }
}

// Files of earlier programs, opened by this one: every row is kept, the derived tables are built
// from the ledger and agree with their statements, the file is sound and carries the version.
TEST_F(SchemaUpgradeTest, AFileOfAnEarlierProgramOpensWithEveryRowKept) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    int versionFound;
  };
  const std::vector<Case> cases = {
      {"the twenty statements alone",
       [](const fs::path& path) {
         {
           RawFile file(path);
           for (const char* statement : kVersion1Statements) file.run(statement);
         }
         addRows(path);
       },
       1},
      {"the program just before versions",
       [](const fs::path& path) { fs::copy_file(kTestData / "unversioned_ledger.db", path); }, 4},
  };
  const auto current = freshSchema(kSchemaVersion);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir other;
    const fs::path path = other.path() / "velmora.db";
    c.make(path);
    EXPECT_EQ(RawFile(path).one("PRAGMA user_version"), "0");
    EXPECT_EQ(versionFoundIn(path), c.versionFound);
    const auto before = ledgerRows(path);
    for (const char* table : kLedgerTables) EXPECT_GE(before.at(table).size(), 2u) << table;

    EXPECT_EQ(openAtStart(path), "");
    EXPECT_EQ(ledgerRows(path), before);
    {
      RawFile file(path);
      EXPECT_EQ(file.one("PRAGMA user_version"), std::to_string(kSchemaVersion));
      EXPECT_EQ(file.one("PRAGMA integrity_check"), "'ok'");
      EXPECT_EQ(file.one("PRAGMA journal_mode"), "'wal'");
      EXPECT_EQ(schemaOf(path), current);
      expectDerivedTablesMatch(path, kSchemaVersion, "after opening");
      file.run(kEdits);
      expectDerivedTablesMatch(path, kSchemaVersion, "after edits");
    }

    // The next start finds the version and changes nothing.
    const auto files = filesIn(other.path());
    EXPECT_EQ(openAtStart(path), "");
    EXPECT_EQ(filesIn(other.path()), files);
  }
}

// Each step over a file of the version before it, with rows in it: files that carry their version,
// and files of the same version from the programs that kept none.
TEST(SchemaSteps, EachStepBringsAFileOfTheVersionBeforeToItsOwn) {
  struct Case {
    int from;
    bool unversioned;
  };
  std::vector<Case> cases;
  for (int from = 1; from < kSchemaVersion; ++from) {
    cases.push_back({from, false});
    if (from <= kNewestUnversionedSchema) cases.push_back({from, true});
  }
  for (const auto& c : cases) {
    const int to = c.from + 1;
    SCOPED_TRACE("step " + std::to_string(to) + (c.unversioned ? ", file without a version" : ""));
    TempDir dir;
    const fs::path path = dir.path() / "velmora.db";
    makeFile(path, c.from, c.unversioned);
    EXPECT_EQ(versionFoundIn(path), c.from);
    expectDerivedTablesMatch(path, c.from, "before the step");
    const auto before = ledgerRows(path);

    upgradeFile(path, to);
    EXPECT_EQ(ledgerRows(path), before);
    RawFile file(path);
    EXPECT_EQ(file.one("PRAGMA user_version"), std::to_string(to));
    EXPECT_EQ(file.one("PRAGMA integrity_check"), "'ok'");
    EXPECT_EQ(schemaOf(path), freshSchema(to));
    expectDerivedTablesMatch(path, to, "after the step");
    file.run(kEdits);
    expectDerivedTablesMatch(path, to, "after edits");
  }
}

// The step that gives the trigram indexes their flags, over a file of version 9 holding the rows
// the flags are for: a text with NUL, a project whose customer row is gone, an owner that is not a
// whole number. Each row's flags are those its columns say, the customer-less project is not held,
// and a row edited afterwards carries its new flags only.
TEST(SchemaSteps, TheFlagStepGivesEveryRowItsFlags) {
  TempDir dir;
  const fs::path path = dir.path() / "velmora.db";
  makeFile(path, 9, false);
  RawFile(path).run(
      "INSERT INTO customer (id, name, contact_name, phone, owner_user_id, is_delete) VALUES "
      "(901, 'abc' || char(0) || 'xyz', '', '', 2, 0), (902, '半个主人', '', '', 2.5, 1);"
      "INSERT INTO project (id, customer_id, project_name, contract_no, owner_user_id, is_delete) VALUES "
      "(901, 901, '项目' || char(0) || '甲', '', 2, 1), (902, 99999, '无主项目', '', 2, 0);");
  upgradeFile(path, 10);
  const auto file = readerOf(path, 10);
  const auto held = [&](const std::string& index, const std::string& query) {
    return file->rows("SELECT rowid FROM " + index + " WHERE " + index + " MATCH '" + query + "' AND rowid > 900");
  };
  EXPECT_EQ(held("customer_search_fts", "tags : zero"), (std::vector<std::string>{"901"}));
  EXPECT_EQ(held("customer_search_fts", "tags : live"), (std::vector<std::string>{"901"}));
  EXPECT_EQ(held("customer_search_fts", "tags : void"), (std::vector<std::string>{"902"}));
  EXPECT_EQ(held("customer_search_fts", "tags : \"u2.\""), (std::vector<std::string>{"901"}));
  EXPECT_EQ(held("customer_search_fts", "{hay} : \"半个主人\""), (std::vector<std::string>{"902"}));
  EXPECT_EQ(held("project_summary_fts", "tags : zero"), (std::vector<std::string>{"901"}));
  EXPECT_EQ(held("project_summary_fts", "tags : void AND tags : \"u2.\""), (std::vector<std::string>{"901"}));
  EXPECT_TRUE(held("project_summary_fts", "{hay} : \"无主项目\"").empty());

  file->run("UPDATE customer SET name = 'abcxyz', owner_user_id = 3, is_delete = 1 WHERE id = 901;"
            "INSERT INTO customer (id, name, contact_name, phone, owner_user_id) VALUES (99999, '新来的', '', '', 4);");
  EXPECT_TRUE(held("customer_search_fts", "tags : zero").empty());
  EXPECT_EQ(held("customer_search_fts", "tags : void AND tags : \"u3.\" AND {hay} : \"abcxyz\""),
            (std::vector<std::string>{"901"}));
  EXPECT_TRUE(held("customer_search_fts", "tags : \"u2.\"").empty());
  // The project's customer is there now: it is held under the customer's name.
  EXPECT_EQ(held("project_summary_fts", "{hay} : \"无主项目\" AND customer_name : \"新来的\" AND tags : live"),
            (std::vector<std::string>{"902"}));
  EXPECT_EQ(held("project_summary_fts", "customer_name : \"abcxyz\""), (std::vector<std::string>{"901"}));
}

// The automatic backup's step over a file of version 6 with rows: the ledger is kept, the settings
// start off with no folder and seven kept, no package is on record, and the one-row rule holds.
TEST(SchemaSteps, TheAutomaticBackupStepStartsOffWithNoFolderOverAFileWithRows) {
  TempDir dir;
  const fs::path path = dir.path() / "velmora.db";
  makeFile(path, 6, false);
  const auto before = ledgerRows(path);
  ASSERT_FALSE(before.at("customer").empty());

  upgradeFile(path, 7);
  EXPECT_EQ(ledgerRows(path), before);
  RawFile file(path);
  EXPECT_EQ(file.one("PRAGMA user_version"), "7");
  EXPECT_EQ(file.rows("SELECT id, enabled, folder, keep_count, last_run_time, last_error FROM auto_backup_setting"),
            std::vector<std::string>{"1|0|''|7|''|''"});
  EXPECT_EQ(file.one("SELECT COUNT(*) FROM auto_backup_package"), "0");
  // A second settings row is refused: the program reads and writes row 1 only.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  EXPECT_NE(sqlite3_exec(raw, "INSERT INTO auto_backup_setting (id) VALUES (2)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
}

// The refusals' step over a file of version 8 with rows: the ledger is kept, the table starts empty
// and takes a refusal with every part of it required.
TEST(SchemaSteps, TheSignInRefusalStepAddsAnEmptyRecordOverAFileWithRows) {
  TempDir dir;
  const fs::path path = dir.path() / "velmora.db";
  makeFile(path, 8, false);
  const auto before = ledgerRows(path);
  ASSERT_FALSE(before.at("customer").empty());

  upgradeFile(path, 9);
  EXPECT_EQ(ledgerRows(path), before);
  RawFile file(path);
  EXPECT_EQ(file.one("PRAGMA user_version"), "9");
  EXPECT_EQ(file.one("SELECT COUNT(*) FROM sign_in_refusal"), "0");
  file.run("INSERT INTO sign_in_refusal (username, address, reason, create_time) "
           "VALUES ('admin', '192.168.1.20', '账号或密码错误', '2025-03-01 09:00:00')");
  EXPECT_EQ(file.rows("SELECT id, username, address, reason, create_time FROM sign_in_refusal"),
            std::vector<std::string>{"1|'admin'|'192.168.1.20'|'账号或密码错误'|'2025-03-01 09:00:00'"});
  EXPECT_EQ(file.one("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_sign_in_refusal_time'"), "1");
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  // Each part is required: a row without one of them is refused.
  const char* withANull[] = {"NULL, 'b', 'c', 'd'", "'a', NULL, 'c', 'd'", "'a', 'b', NULL, 'd'", "'a', 'b', 'c', NULL"};
  for (const char* values : withANull) {
    const std::string sql =
        std::string("INSERT INTO sign_in_refusal (username, address, reason, create_time) VALUES (") + values + ")";
    EXPECT_NE(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  sqlite3_close(raw);
}

// The first step over a file whose first start was cut short: some of the nine tables, with rows.
TEST(SchemaSteps, TheFirstStepCompletesAFileWhoseFirstStartWasCutShort) {
  TempDir dir;
  const fs::path path = dir.path() / "velmora.db";
  {
    RawFile file(path);
    for (int i = 0; i < 3; ++i) file.run(kVersion1Statements[i]);
    file.run(
        "INSERT INTO sys_user (username, password_hash, role) VALUES ('admin', 'x', 'admin');"
        "INSERT INTO customer (name, owner_user_id) VALUES ('甲', 1);");
  }
  EXPECT_EQ(versionFoundIn(path), 0);
  upgradeFile(path, 1);
  RawFile file(path);
  EXPECT_EQ(file.one("PRAGMA user_version"), "1");
  EXPECT_EQ(schemaOf(path), freshSchema(1));
  EXPECT_EQ(file.rows("SELECT username FROM sys_user"), std::vector<std::string>{"'admin'"});
  EXPECT_EQ(file.rows("SELECT id, name FROM customer"), std::vector<std::string>{"1|'甲'"});
}

// A file of a version above the newest this program knows, or of a version below any, is refused
// at start and at a reopen, and not one byte of it changes: not its journal mode, and no journal
// file is left beside it.
TEST_F(SchemaUpgradeTest, AFileOfAVersionThisProgramDoesNotKnowIsRefusedAndLeftAsItWas) {
  const std::string newer = "数据库来自更新版本的本软件，请先升级本软件";
  struct Case {
    const char* what;
    int version;
    const char* journal;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"newer, write-ahead journal", kSchemaVersion + 1, "WAL", newer},
      {"newer, rollback journal", kSchemaVersion + 1, "DELETE", newer},
      {"far newer", 1000, "WAL", newer},
      {"below any", -1, "DELETE", "不是本软件的数据库（版本号 -1 无效）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir other;
    const fs::path path = other.path() / "velmora.db";
    ASSERT_EQ(openAtStart(path), "");
    RawFile(path).run(std::string("PRAGMA journal_mode = ") + c.journal +
                      "; INSERT INTO customer (name, "
                      "owner_user_id) VALUES ('新版本写的', 1); PRAGMA user_version = " +
                      std::to_string(c.version));
    const auto before = filesIn(other.path());
    ASSERT_EQ(before.count("velmora.db-wal"), 0u);

    EXPECT_EQ(errorOf([&] { Init(path.string(), (other.path() / "attachment").string()); }), c.message);
    EXPECT_EQ(errorOf([] { connect(); }), "数据库已关闭");
    EXPECT_EQ(filesIn(other.path()), before);

    Init(dbPath(), attachmentRoot());
    EXPECT_EQ(errorOf([&] { Reopen(path.string()); }), "重新打开数据库失败: " + c.message);
    EXPECT_EQ(filesIn(other.path()), before);
    EXPECT_EQ(RawFile(path).one("PRAGMA journal_mode"),
              std::string("'") + (c.journal[0] == 'W' ? "wal" : "delete") + "'");
  }
}

// A step that fails, after its statements or in the middle of them, takes its work back with it:
// the file stays as the step before left it, byte for byte when no step had run, and the next
// opening goes on from there.
TEST_F(SchemaUpgradeTest, AStepThatFailsLeavesTheFileAsTheStepBeforeLeftIt) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    int failingStep;  // 0: no hook, the file itself makes the step fail
    std::string message;
    int versionAfter;  // what the file holds after the failure
  };
  const std::string hookText = "注入的失败";
  const std::vector<Case> cases = {
      {"the first step to run, a file with its version", [](const fs::path& p) { makeFile(p, 1, false); }, 2,
       "初始化表结构失败: " + hookText, 1},
      {"the first step to run, a file without a version", [](const fs::path& p) { makeFile(p, 2, true); }, 3,
       "初始化表结构失败: " + hookText, 2},
      {"the last step, after two that stand", [](const fs::path& p) { makeFile(p, 1, false); }, 4,
       "初始化表结构失败: " + hookText, 3},
      {"a statement of the step fails midway",
       [](const fs::path& p) {
         makeFile(p, 2, false);
         // The step makes its index, then finds a view where its table goes.
         RawFile(p).run("CREATE VIEW customer_search AS SELECT 1 AS id");
       },
       0, "初始化表结构失败: use DROP VIEW to delete view customer_search", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir other;
    const fs::path path = other.path() / "velmora.db";
    c.make(path);
    const int foundBefore = versionFoundIn(path);
    const auto rowsBefore = ledgerRows(path);
    const auto filesBefore = filesIn(other.path());
    {
      StepHookForTests hook([&](int version) {
        if (version == c.failingStep) throw Error(hookText);
      });
      EXPECT_EQ(openAtStart(path), c.message);
    }
    EXPECT_EQ(versionFoundIn(path), c.versionAfter);
    EXPECT_EQ(ledgerRows(path), rowsBefore);
    if (c.versionAfter == foundBefore) {
      EXPECT_EQ(filesIn(other.path()), filesBefore);
    } else {
      EXPECT_EQ(schemaOf(path), freshSchema(c.versionAfter));
      expectDerivedTablesMatch(path, c.versionAfter, "after the failure");
    }
    EXPECT_EQ(RawFile(path).one("PRAGMA integrity_check"), "'ok'");
    if (c.failingStep == 0) continue;

    // Through a reopen the same failure has the reopen's words; without it the file is upgraded.
    {
      StepHookForTests hook([&](int version) {
        if (version == c.failingStep) throw Error(hookText);
      });
      EXPECT_EQ(errorOf([&] { Reopen(path.string()); }), "重新打开数据库失败: " + hookText);
    }
    EXPECT_EQ(versionFoundIn(path), c.versionAfter);
    EXPECT_EQ(openAtStart(path), "");
    EXPECT_EQ(ledgerRows(path), rowsBefore);
    EXPECT_EQ(versionFoundIn(path), kSchemaVersion);
    expectDerivedTablesMatch(path, kSchemaVersion, "after the next opening");
  }
}

// A file of the current version whose derived table lost a part (a trigger dropped by hand, after
// which its figures went stale) gets the table built afresh from the ledger at the next opening.
TEST_F(SchemaUpgradeTest, ADerivedTableMissingAPartIsBuiltAfreshAtTheNextOpening) {
  TempDir other;
  const fs::path path = other.path() / "velmora.db";
  makeFile(path, kSchemaVersion, false);
  // A rebuilt search table takes the triggers of its index with it, and the index is rebuilt too.
  for (const char* trigger : {"customer_search_follow_insert", "project_summary_record_insert",
                              "customer_search_fts_insert", "project_summary_fts_update"}) {
    SCOPED_TRACE(trigger);
    {
      RawFile file(path);
      file.run(std::string("DROP TRIGGER ") + trigger);
      file.run(
          "INSERT INTO customer_follow (customer_id, next_visit_time, create_user_id) VALUES (1, '2020-01-01', 2);"
          "INSERT INTO project_payment_record (project_id, real_amount) VALUES (1, 500);"
          "INSERT INTO customer (name, owner_user_id) VALUES ('索引之外的客户', 2);");
      // A name of new pieces each time, on a customer with a project.
      file.run(std::string("UPDATE customer SET name = '改名为 ") + trigger + "' WHERE id = 2");
    }
    EXPECT_FALSE(staleDerivedTables(path, kSchemaVersion).empty());
    const auto rows = ledgerRows(path);
    EXPECT_EQ(openAtStart(path), "");
    EXPECT_EQ(ledgerRows(path), rows);
    EXPECT_EQ(schemaOf(path), freshSchema(kSchemaVersion));
    expectDerivedTablesMatch(path, kSchemaVersion, "after the opening");
  }
}

}  // namespace
}  // namespace velmora::database
