// Backup packages and restores, read and made by independent means (Python's zipfile and the
// cryptography package) where the format is at stake.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/sha.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "base/installation_settings.h"
#include "database/database.h"
#include "database/schema.h"
#include "database/schema_steps.h"
#include "database/schema_upgrade.h"
#include "platform/clock.h"
#include "platform/fault_injection.h"
#include "archive/sealed_package.h"
#include "service/account_events.h"
#include "testing/error_of.h"
#include "testing/ledger_fixture.h"
#include "testing/run_mode_scope.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;

// The script that reads and seals packages apart from the C++ code. These tests use two of its
// commands, "read" and "seal".
const std::string kTool = std::string(VELMORA_SOURCE_DIR) + "/tests/backup/package_tool.py";

// The exit code of one run and what it wrote to standard output; standard error is not captured.
struct ToolRun {
  int status;
  std::string out;
};

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so each
// one closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the script through the shell, so each argument is quoted first: paths and pass phrases here
// hold spaces and Chinese text. The output is read to its end before pclose waits for the exit,
// otherwise a long answer could fill the pipe and block the script.
ToolRun runTool(const std::vector<std::string>& args) {
  std::string cmd = "python3 " + quote(kTool);
  for (const auto& a : args) cmd += " " + quote(a);
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  return {WEXITSTATUS(status), out};
}

// Digest as 64 lower-case hex digits, the form the script's "sha256" values are compared with. The
// buffer holds two digits and the terminator, and the zero padding matters: byte 0x0a must give
// "0a", not "a".
std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  char two[3];
  for (unsigned char b : digest) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

// Replaces the file, making its parent directories first. Empty content still creates a file of
// zero bytes, which some cases rely on. The stream is a temporary, so it is flushed and closed
// before the function returns.
void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Whole content as raw bytes. A file that cannot be opened reads as an empty string, so callers
// that care check for existence separately.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A database file made here with SQLite's own interface: created when missing, then the SQL run.
// A connection to it stays open until close(), so that its journal can be looked at meanwhile.
class FixtureDatabase {
 public:
  // Empty SQL is allowed and does nothing, which lets a test open the file first and run its
  // statements one by one.
  FixtureDatabase(const fs::path& path, const std::string& sql) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "open " << path;
    run(sql);
  }
  ~FixtureDatabase() { close(); }
  void run(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) ADD_FAILURE() << sql << ": " << err;
    // Called on success too: the message is then still null, and sqlite3_free ignores null.
    sqlite3_free(err);
  }
  // May be called early and again by the destructor, since the handle is null after the first
  // time. Closing the last connection to a database in write-ahead mode also merges its journal
  // into the main file and removes it, so a test that wants the journal must copy it before this.
  void close() {
    if (db_ != nullptr && sqlite3_close(db_) != SQLITE_OK) ADD_FAILURE() << "close";
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Everything a restore may change, to compare before and after.
struct DataState {
  std::vector<std::string> customers;
  std::map<std::string, std::string> files;  // relative path -> contents
  bool operator==(const DataState&) const = default;
};

// Fixture for all the tests below. It adds a snapshot of the live data to compare, a backup and a
// restore done as administrator, and a look at what a restore left beside the database.
class BackupTest : public testing::LedgerTest {
 protected:
  fs::path root() const { return fs::path(attachmentRoot()); }
  // Not created by the fixture, so its mere existence shows that a backup got as far as writing.
  fs::path out() const { return dir.path() / "out"; }

  // Takes customer names in id order and the bytes of each regular file under the attachment root.
  // A missing root counts as no files, and empty directories do not show up in the result.
  DataState state() {
    DataState s;
    auto conn = database::connect();
    database::Statement q(conn, "SELECT name FROM customer ORDER BY id");
    while (q.step()) s.customers.push_back(q.columnText(0));
    std::error_code ec;
    if (fs::exists(root()))
      for (auto it = fs::recursive_directory_iterator(root()); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_regular_file()) s.files[fs::relative(it->path(), root()).string()] = readFile(it->path());
      }
    return s;
  }

  // A small ledger with attachments on two levels, one with a Chinese name.
  void seed() {
    addCustomer(1, "备份前客户");
    addCustomer(1, "second");
    writeFile(root() / "project" / "12" / "20250307142905_plan.pdf", "%PDF plan");
    writeFile(root() / "project" / "12" / "20250307142906_合同.docx", std::string(300000, 'x') + "tail");
    writeFile(root() / "customer" / "3" / "a.txt", "");
  }

  // Signs in as administrator because CreateBackup refuses anyone else, and leaves that user
  // signed in. Returns the path of the package.
  std::string backup() {
    signInAdmin();
    return svc.CreateBackup(out().string()).filePath;
  }

  // Opens the package with the script and returns its JSON report. The default phrase is that of
  // default-constructed settings; a test that sealed with another must pass it. Output that is not
  // JSON makes the parse throw, which fails the test.
  nlohmann::json readPackage(const std::string& package, const std::string& pass = InstallationSettings{}.backupPassphrase) {
    const ToolRun run = runTool({"read", package, pass});
    EXPECT_EQ(run.status, 0) << run.out;
    return nlohmann::json::parse(run.out);
  }

  // Error text of a restore, or an empty string when it succeeds. It signs in on each call because
  // a successful restore signs the user out, and the next call would otherwise be refused for
  // that.
  std::string restoreError(const std::string& package) {
    signInAdmin();
    return errorOf([&] { svc.RestoreBackup(package); });
  }

  // The program's own files beside the database, with the digests of their bytes (the shared-memory
  // index of the journal changes with every read and is left out).
  std::map<std::string, std::string> dataFiles() {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string n = e.path().filename().string();
      if (e.is_regular_file() && !n.ends_with("-shm")) files[n] = sha256Hex(readFile(e.path()));
    }
    return files;
  }

  // Staging directories and the restore journal found directly beside the database. Any finished
  // restore, good or failed, is expected to leave this list empty.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string n = e.path().filename().string();
      if (n.rfind("zvr_restore_", 0) == 0 || n == "velmora.restore-journal") names.push_back(n);
    }
    return names;
  }
};

TEST_F(BackupTest, PackageReadsWithIndependentToolsEntryByEntry) {
  seed();
  // Entries of several deflate chunks: one that stays in memory, one (incompressible) that goes
  // through a temporary file before its header is written.
  std::string text, noise(5u << 20, '\0');
  while (text.size() < (3u << 20) + 12345) text += "回款计划 payment plan " + std::to_string(text.size()) + "\n";
  // A xorshift generator with a fixed start value: the noise does not compress, yet is the same
  // bytes on each run.
  std::uint64_t x = 88172645463325252ULL;
  for (auto& c : noise) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  writeFile(root() / "project" / "13" / "big.txt", text);
  writeFile(root() / "project" / "13" / "noise.jpg", noise);
  // The lambda bounds the pinned clock to the backup itself; the rest of the test runs on the real
  // time.
  const auto result = [&] {
    signInAdmin();
    platform::LocalTimeOverride at({2025, 3, 7, 14, 29, 5});
    return svc.CreateBackup("  " + out().string() + "\u3000");
  }();
  // The padding around the directory, including the ideographic space U+3000, must be trimmed, and
  // the name comes from the pinned local time: 2025-03-07 14:29:05 gives 20250307-142905.
  EXPECT_EQ(result.filePath, (out() / "velmora_backup_20250307-142905.zip").string());
  EXPECT_EQ(result.fileSize, static_cast<std::int64_t>(fs::file_size(result.filePath)));

  const auto pkg = readPackage(result.filePath);
  EXPECT_EQ(pkg["magic"], "ZVRBAK01");
  // Hex digits, so 24 of them are the 12 bytes that follow the 8 of the magic.
  EXPECT_EQ(pkg["nonce"].get<std::string>().size(), 24u);
  // The package is the archive plus a fixed 36 bytes: 8 of magic, 12 of nonce and 16 more.
  EXPECT_EQ(pkg["packageSize"].get<std::int64_t>(), pkg["archiveSize"].get<std::int64_t>() + 36);
  EXPECT_EQ(pkg["packageSize"].get<std::int64_t>(), result.fileSize);
  EXPECT_TRUE(pkg["testzip"].is_null()) << "a CRC does not match";

  std::vector<std::string> names;
  for (const auto& e : pkg["entries"]) {
    const std::string name = e["name"];
    names.push_back(name);
    // The cast is needed where char is signed: a byte of a Chinese name would be negative there
    // and pass as below 0x80.
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // 0x800 is the ZIP flag for a name in UTF-8. It is expected on the entry with the Chinese name
    // and must be absent on plain ASCII names.
    EXPECT_EQ(e["flag"], ascii ? 0 : 0x800) << name;
    // Method 8 is deflate, expected even for the empty file and for the noise that deflate cannot
    // shrink.
    EXPECT_EQ(e["method"], 8) << name;
    EXPECT_EQ(e["extra"], 0) << name;
    EXPECT_EQ(e["comment"], 0) << name;
    EXPECT_EQ(e["local"]["time"], 0) << name;
    EXPECT_EQ(e["local"]["date"], 0) << name;
    EXPECT_EQ(e["local"]["extra"], 0) << name;
    EXPECT_EQ(e["local"]["flag"], e["flag"]) << name;
  }
  // The order is fixed: the database first, then the attachments sorted by path, so customer comes
  // before project and 12 before 13.
  EXPECT_EQ(names, (std::vector<std::string>{"db/velmora.db", "attachment/customer/3/a.txt",
                                              "attachment/project/12/20250307142905_plan.pdf",
                                              "attachment/project/12/20250307142906_合同.docx",
                                              "attachment/project/13/big.txt", "attachment/project/13/noise.jpg"}));
  // The bytes zipfile inflates are the files' bytes.
  const std::vector<std::pair<std::size_t, std::string>> files = {
      {1, ""}, {2, "%PDF plan"}, {3, readFile(root() / "project" / "12" / "20250307142906_合同.docx")}, {4, text}, {5, noise}};
  // Entry 0, the database, is left out: the other five have known contents to hash.
  for (const auto& [index, content] : files) {
    EXPECT_EQ(pkg["entries"][index]["sha256"], sha256Hex(content)) << names[index];
  }
}

TEST_F(BackupTest, TwoPackagesOfTheSameDataDifferAndTheSecondOfOneSecondReplacesTheFirst) {
  seed();
  signInAdmin();
  // One pinned second for both backups, so both get the same file name.
  platform::LocalTimeOverride at({2025, 1, 2, 3, 4, 5});
  const std::string first = svc.CreateBackup(out().string()).filePath;
  const std::string firstBytes = readFile(first);
  const std::string second = svc.CreateBackup(out().string()).filePath;
  EXPECT_EQ(first, second);
  // One entry in the directory: the second package took the first one's place and no temporary
  // file stayed.
  EXPECT_EQ(std::distance(fs::directory_iterator(out()), fs::directory_iterator()), 1);
  const std::string secondBytes = readFile(second);
  EXPECT_EQ(firstBytes.size(), secondBytes.size());
  // Bytes 8 to 19 are the nonce. A fresh one for each package also changes everything sealed after
  // it, from byte 20 on, although data, name and size are the same.
  EXPECT_NE(firstBytes.substr(8, 12), secondBytes.substr(8, 12));
  EXPECT_NE(firstBytes.substr(20), secondBytes.substr(20));
}

TEST_F(BackupTest, RestorePutsTheBackedUpDataBackAndSignsOut) {
  seed();
  const DataState before = state();
  const std::string package = backup();

  addCustomer(1, "备份后客户");
  writeFile(root() / "project" / "99" / "later.pdf", "added after the backup");
  fs::remove(root() / "customer" / "3" / "a.txt");
  // Makes sure the edits above really changed something; otherwise the equality after the restore
  // would prove nothing.
  ASSERT_NE(state(), before);

  signInAdmin();
  // The path is given with a space on each side and must come back trimmed.
  EXPECT_EQ(svc.RestoreBackup(" " + package + " ").filePath, package);
  EXPECT_EQ(service::CurrentUser(), nullptr);
  EXPECT_EQ(errorOf([&] { svc.ListCustomers({}); }), "尚未登录");
  EXPECT_EQ(state(), before);
  EXPECT_TRUE(leftovers().empty());
  // The restored file is the live one: writes go on and the journal mode came with it.
  addCustomer(1, "after restore");
  // The two seeded customers and the one just added; the row written after the backup is gone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer"), 3);
}

// A restore replaces every account, so the server must end every session: it hears of it as the
// end of account 0, once, after the swap, and never of a refused restore.
TEST_F(BackupTest, OnlyASuccessfulRestoreEndsEveryAccount) {
  seed();
  const std::string package = backup();
  std::vector<std::int64_t> heard;
  bool signedInWhenHeard = true;
  // Both captured variables are declared before the subscription, so they outlive it when the test
  // ends.
  auto subscription = service::onAccountEnded([&](std::int64_t id) {
    heard.push_back(id);
    // Records the sign-in state at the moment of the call, to show that the restoring user is
    // already signed out when the event arrives.
    signedInWhenHeard = service::CurrentUser() != nullptr;
  });
  EXPECT_EQ(restoreError((dir.path() / "missing.zip").string()), "备份包不存在");
  // One byte short of the 36 that a package has around its archive, so it cannot be a package at
  // all.
  writeFile(dir.path() / "short.zip", std::string(35, 'Z'));
  EXPECT_EQ(restoreError((dir.path() / "short.zip").string()), "备份包无效或已损坏");
  EXPECT_TRUE(heard.empty());
  signInAdmin();
  svc.RestoreBackup(package);
  // The vector compares count as well as value: exactly one event, with id 0.
  EXPECT_EQ(heard, (std::vector<std::int64_t>{0}));
  EXPECT_FALSE(signedInWhenHeard);
}

TEST_F(BackupTest, WithoutAnAttachmentRootThePackageHoldsTheDatabaseAloneAndRestoreKeepsCurrentFiles) {
  addCustomer(1, "only rows");
  // A missing root is not an error for a backup; the package simply has no attachment entries.
  fs::remove_all(root());
  const std::string package = backup();
  const auto pkg = readPackage(package);
  ASSERT_EQ(pkg["entries"].size(), 1u);
  EXPECT_EQ(pkg["entries"][0]["name"], "db/velmora.db");

  // Written after the backup. A package without attachments must not be taken as an order to empty
  // the attachment tree, so this file has to survive while the later customer row goes.
  writeFile(root() / "project" / "1" / "kept.pdf", "kept");
  addCustomer(1, "gone after restore");
  signInAdmin();
  svc.RestoreBackup(package);
  const DataState after = state();
  EXPECT_EQ(after.customers, std::vector<std::string>{"only rows"});
  EXPECT_EQ(after.files, (std::map<std::string, std::string>{{"project/1/kept.pdf", "kept"}}));
}

TEST_F(BackupTest, APackageMadeByAnotherWriterRestores) {
  // A database made elsewhere, packed by Python's zipfile with dates, sealed by cryptography.
  const fs::path foreign = dir.path() / "foreign";
  {
    const std::string other = (foreign / "velmora.db").string();
    fs::create_directories(foreign);
    // Taken before any customer is added, so the foreign database has the full schema and no rows.
    database::snapshotTo(dbPath(), other);
  }
  writeFile(foreign / "x.pdf", "foreign attachment");
  const std::string package = (dir.path() / "foreign.zip").string();
  ASSERT_EQ(runTool({"seal", package, InstallationSettings{}.backupPassphrase,
                     "db/velmora.db=" + (foreign / "velmora.db").string(),
                     "attachment/project/7/附件.pdf=" + (foreign / "x.pdf").string()})
                .status,
            0);
  // Must be gone afterwards, which tells the foreign database apart from the live one.
  addCustomer(1, "not in the foreign set");
  signInAdmin();
  svc.RestoreBackup(package);
  const DataState after = state();
  EXPECT_TRUE(after.customers.empty());
  EXPECT_EQ(after.files, (std::map<std::string, std::string>{{"project/7/附件.pdf", "foreign attachment"}}));
}

// Packages written by earlier versions restore: the database of the program before versions, and
// one of the schema's first version alone. Each is brought to the current version once it is in
// place, with its rows kept and its derived tables built, so that the search finds its customers.
TEST_F(BackupTest, APackageOfAnEarlierVersionRestoresAndIsUpgraded) {
  const fs::path work = dir.path() / "older";
  fs::create_directories(work);
  const fs::path firstVersion = work / "first-version.db";
  {
    // The inner block closes the database before the script packs the file, so that all the rows
    // are in the main file.
    FixtureDatabase file(firstVersion, "");
    for (const char* statement : database::kVersion1Statements) file.run(statement);
    file.run("INSERT INTO sys_user (username, password_hash, role) VALUES ('admin', 'x', 'admin');"
             "INSERT INTO customer (name, owner_user_id) VALUES ('Quantum 第一版客户', 1), ('另一位', 1);");
  }
  struct Case {
    const char* what;
    fs::path db;
    std::vector<std::string> customers;
    std::string found;  // the one customer the keyword "quantum" finds
  };
  const std::vector<Case> cases = {
      {"the program before versions",
       fs::path(VELMORA_SOURCE_DIR) / "internal" / "database" / "testdata" / "unversioned_ledger.db",
       {"北京星河科技股份有限公司", "Quantum Widgets Ltd", "已作废的客户", "管理员自己的客户"}, "Quantum Widgets Ltd"},
      {"the first version alone", firstVersion, {"Quantum 第一版客户", "另一位"}, "Quantum 第一版客户"},
  };
  const std::string pass = InstallationSettings{}.backupPassphrase;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Gives the live ledger a row that neither package holds, so finding only the expected
    // customers proves the replacement.
    addCustomer(1, "restored over");
    const std::string package = (work / (c.db.stem().string() + ".zip")).string();
    ASSERT_EQ(runTool({"seal", package, pass, "db/velmora.db=" + c.db.string()}).status, 0);
    EXPECT_EQ(restoreError(package), "");
    EXPECT_EQ(state().customers, c.customers);
    EXPECT_EQ(count("PRAGMA user_version"), database::kSchemaVersion);
    // The derived tables must have one row for each source row, which shows that the upgrade
    // filled them and did not just create them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM customer_search"), count("SELECT COUNT(*) FROM customer"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM project_summary"), count("SELECT COUNT(*) FROM project"));
    signInAdmin();
    model::CustomerQuery query;
    // In lower case on purpose of the check: the stored names say "Quantum", so the search must
    // ignore case.
    query.keyword = "quantum";
    const auto page = svc.ListCustomers(query);
    // Stops here when the count is wrong, since the next line reads element 0.
    ASSERT_EQ(page.list.size(), 1u);
    EXPECT_EQ(page.list[0].name, c.found);
    EXPECT_TRUE(leftovers().empty());
  }
}

// A restored file whose upgrade fails is a failed restore: the old data is put back and opened.
TEST_F(BackupTest, AnUpgradeThatFailsAfterTheSwapPutsTheOldDataBack) {
  seed();
  const fs::path older = dir.path() / "first-version.db";
  {
    FixtureDatabase file(older, "");
    for (const char* statement : database::kVersion1Statements) file.run(statement);
    file.run("INSERT INTO customer (name, owner_user_id) VALUES ('包里的客户', 1)");
  }
  const std::string package = (dir.path() / "older.zip").string();
  // The attachment only needs to be some file, so the database serves for it too. With it in the
  // package the swap also touches the attachment tree, and the way back has to undo both.
  ASSERT_EQ(runTool({"seal", package, InstallationSettings{}.backupPassphrase, "db/velmora.db=" + older.string(),
                     "attachment/project/5/new.pdf=" + older.string()})
                .status,
            0);
  const DataState before = state();
  {
    // Fails the upgrade at the step to the newest version, when the packaged file is already in
    // place. The hook ends with the block, so the restore at the end of the test runs without it.
    database::StepHookForTests hook([](int version) {
      if (version == database::kSchemaVersion) throw Error("磁盘已满");
    });
    EXPECT_EQ(restoreError(package), "重新打开数据库失败: 磁盘已满");
  }
  // The session must outlive the failure, unlike after a successful restore.
  EXPECT_NE(service::CurrentUser(), nullptr) << "a failed restore signs nobody out";
  EXPECT_EQ(state(), before);
  EXPECT_EQ(count("PRAGMA user_version"), database::kSchemaVersion);
  EXPECT_TRUE(leftovers().empty());
  addCustomer(1, "written after the failed restore");
  // Two seeded rows and the new one: the reopened old database still keeps its search table in
  // step with writes.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_search"), 3);

  // Without the failure the same package restores.
  EXPECT_EQ(restoreError(package), "");
  EXPECT_EQ(state().customers, std::vector<std::string>{"包里的客户"});
}

TEST_F(BackupTest, EveryRefusedPackageNamesItsReasonAndLeavesTheDataAsItWas) {
  seed();
  const std::string good = backup();
  const std::string pass = InstallationSettings{}.backupPassphrase;
  const fs::path work = dir.path() / "bad";
  fs::create_directories(work);
  // The live database's main file serves as the valid database entry in the cases below.
  writeFile(work / "db.bin", readFile(dir.path() / "velmora.db"));
  writeFile(work / "evil.txt", "evil");
  writeFile(work / "garbage", std::string(5000, 'g'));
  writeFile(work / "35", std::string(35, 'Z'));
  // Only the last byte is missing. Size and magic still pass, so it takes the decryption to
  // notice.
  writeFile(work / "truncated.zip", readFile(good).substr(0, fs::file_size(good) - 1));
  const std::string goodBytes = readFile(good);
  // The start of an ordinary ZIP file put over the magic, with the length kept, so the refusal
  // comes from the format check and not from the size check.
  writeFile(work / "plain.zip", std::string("PK\x03\x04", 4) + goodBytes.substr(4));

  // Seals the given entries into work/name and returns the path. The command, the target path and
  // the phrase go in front of the entries, in the order the script takes them; an empty "with"
  // means the default phrase.
  auto sealed = [&](const std::string& name, std::vector<std::string> entries, const std::string& with = "") {
    const std::string path = (work / name).string();
    entries.insert(entries.begin(), {"seal", path, with.empty() ? pass : with});
    EXPECT_EQ(runTool(entries).status, 0);
    return path;
  };
  const std::string db = "db/velmora.db=" + (work / "db.bin").string();
  const std::string evil = (work / "evil.txt").string();

  const DataState before = state();
  // The rows follow a package inward: path, size, magic, decryption, then the contents. The path
  // cases carry a valid database as well, so that they are not refused for lacking one. "..data"
  // shows that a name merely starting with two dots is refused too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "请选择备份包"},
      {(work / "missing.zip").string(), "备份包不存在"},
      {(work / "35").string(), "备份包无效或已损坏"},
      {(work / "plain.zip").string(), "备份包格式不正确，请选择本软件导出的备份包"},
      {(work / "truncated.zip").string(), "备份包解密失败，密码不正确或文件已损坏"},
      {sealed("otherpass.zip", {db}, "another pass phrase"), "备份包解密失败，密码不正确或文件已损坏"},
      {sealed("nodb.zip", {"attachment/a.txt=" + evil}), "备份包无效：缺少数据库文件"},
      {sealed("dotdot.zip", {db, "../evil.txt=" + evil}), "备份包包含非法路径"},
      {sealed("deep.zip", {db, "db/../../evil.txt=" + evil}), "备份包包含非法路径"},
      {sealed("dotdotdata.zip", {db, "..data/x.txt=" + evil}), "备份包包含非法路径"},
      {sealed("absolute.zip", {db, "/tmp/evil.txt=" + evil}), "备份包包含非法路径"},
      {sealed("link.zip", {db, "attachment/l@link=/etc/passwd"}), "备份包包含非法路径"},
      {sealed("notzip.zip", {"--raw=" + (work / "garbage").string()}), "打开备份包失败: 不是有效的 ZIP 文件"},
  };
  for (const auto& [package, message] : cases) {
    EXPECT_EQ(restoreError(package), message) << package;
    EXPECT_NE(service::CurrentUser(), nullptr) << "a refused restore signs nobody out: " << package;
    EXPECT_EQ(state(), before) << package;
  }
  // Garbage under the right entry name. The message ends with a reason that is not pinned here, so
  // only its beginning is compared.
  const std::string notDb = sealed("notdb.zip", {"db/velmora.db=" + (work / "garbage").string()});
  EXPECT_EQ(restoreError(notDb).rfind("备份包无效：数据库文件无法读取: ", 0), 0u) << restoreError(notDb);
  EXPECT_EQ(state(), before);
  EXPECT_FALSE(fs::exists(dir.path() / "evil.txt"));
  // Something unrelated may own that path on the machine, so the file counts as an escape only
  // when it holds the text packed here.
  EXPECT_FALSE(fs::exists("/tmp/evil.txt") && readFile("/tmp/evil.txt") == "evil");
  EXPECT_TRUE(leftovers().empty());
}

// A package sealed with the right key whose database is not this program's ledger is refused before
// the swap, with what is missing in plain words; the live data stays as it was, byte for byte.
TEST_F(BackupTest, APackageWhoseDatabaseIsNotThisLedgerIsRefusedBeforeTheSwap) {
  // Each case below differs from an acceptable ledger in a stated way, and its package is properly
  // sealed, so only the look at the database can refuse it.
  seed();
  const fs::path work = dir.path() / "shapes";
  fs::create_directories(work);
  // A file of this program with rows, derived tables and the write-ahead mode, as a backup holds it.
  auto ledgerCopy = [&](const std::string& name, const std::string& sql) {
    const fs::path path = work / name;
    database::snapshotTo(dbPath(), path.string());
    FixtureDatabase(path, sql).close();
    return path;
  };
  // Starts from no file, unlike ledgerCopy, so the database holds nothing but what the SQL makes.
  auto fresh = [&](const std::string& name, const std::string& sql) {
    const fs::path path = work / name;
    FixtureDatabase(path, sql).close();
    return path;
  };
  // Tables and columns beyond the schema are a later version's business: such a file restores.
  const fs::path wider = ledgerCopy("wider.db", "CREATE TABLE later_table (id INTEGER PRIMARY KEY);"
                                                "ALTER TABLE customer ADD COLUMN wechat TEXT NOT NULL DEFAULT '';");
  // SQLite opens a file of zero bytes as a valid empty database, so opening it is not enough to
  // refuse it.
  writeFile(work / "zero-bytes.db", "");
  // Only the main file counts: a journal beside it in the package, which would complete the
  // schema, is never moved into place, so it is not read either.
  const fs::path mainAlone = work / "wal-main.db";
  {
    // The TRUNCATE checkpoint moves the note table into the main file and empties the journal.
    // With automatic checkpoints off, the schema statements that follow then stay in the journal
    // alone.
    FixtureDatabase withJournal(mainAlone, "PRAGMA journal_mode = WAL; CREATE TABLE note (id INTEGER PRIMARY KEY);"
                                           "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA wal_autocheckpoint = 0;");
    for (const char* statement : database::kVersion1Statements) withJournal.run(statement);
    // Confirms that the schema is in the journal. Both files are copied while the connection is
    // open, because closing it would merge the journal into the main file and spoil the case.
    ASSERT_GT(fs::file_size(work / "wal-main.db-wal"), 0u);
    fs::copy_file(work / "wal-main.db-wal", work / "wal-journal.bin");
    fs::copy_file(mainAlone, work / "wal-main-copy.db");
  }

  // The extra member holds further entries for the script; only the journal case fills it.
  struct Case {
    const char* what;
    fs::path db;
    std::string message;
    std::vector<std::string> extra = {};
  };
  // Messages name what is missing in an order of their own, not the order of the DROP statements:
  // file_path is dropped before quote_date but named after it, and customer_quote comes before
  // project_payment_record. The newer version is derived from kSchemaVersion, so the case stays
  // right when the schema grows.
  const std::vector<Case> cases = {
      {"a file of zero bytes", work / "zero-bytes.db", "备份包无效：不是本软件的数据库（没有任何表）"},
      {"a database without tables", fresh("no-tables.db", "CREATE TABLE t (x); DROP TABLE t;"),
       "备份包无效：不是本软件的数据库（没有任何表）"},
      {"other tables", fresh("other.db", "CREATE TABLE note (id INTEGER PRIMARY KEY, body TEXT);"),
       "备份包无效：不是本软件的数据库（没有本软件的表）"},
      {"one table missing", ledgerCopy("no-follow.db", "DROP TABLE customer_follow;"),
       "备份包无效：不是本软件的数据库（缺少表 customer_follow）"},
      {"two tables missing", ledgerCopy("no-logs.db", "DROP TABLE project_log; DROP TABLE project_attachment;"),
       "备份包无效：不是本软件的数据库（缺少表 project_log、project_attachment）"},
      {"a view in place of a table",
       ledgerCopy("view.db", "DROP TABLE project_log; CREATE VIEW project_log AS SELECT id, project_id,"
                             " remark AS content, '' AS attachment_path, 1 AS create_user_id,"
                             " create_time AS log_time FROM project;"),
       "备份包无效：不是本软件的数据库（缺少表 project_log）"},
      {"one column missing", ledgerCopy("no-version.db", "ALTER TABLE customer_quote DROP COLUMN version;"),
       "备份包无效：不是本软件的数据库（表 customer_quote 缺少列 version）"},
      {"columns of two tables missing",
       ledgerCopy("no-remarks.db", "ALTER TABLE project_payment_record DROP COLUMN remark;"
                                   "ALTER TABLE customer_quote DROP COLUMN file_path;"
                                   "ALTER TABLE customer_quote DROP COLUMN quote_date;"),
       "备份包无效：不是本软件的数据库（表 customer_quote 缺少列 quote_date、file_path；"
       "表 project_payment_record 缺少列 remark）"},
      {"a newer version",
       ledgerCopy("newer.db", "PRAGMA user_version = " + std::to_string(database::kSchemaVersion + 1) + ";"),
       "备份包无效：数据库来自更新版本的本软件，请先升级本软件"},
      {"a version below any", ledgerCopy("negative.db", "PRAGMA user_version = -1;"),
       "备份包无效：不是本软件的数据库（版本号 -1 无效）"},
      {"a journal that would complete it", work / "wal-main-copy.db",
       "备份包无效：不是本软件的数据库（没有本软件的表）",
       {"db/velmora.db-wal=" + (work / "wal-journal.bin").string()}},
  };

  const DataState before = state();
  // Digests are taken on top of the logical state, because a file could be rewritten and still
  // give the same rows.
  const auto filesBefore = dataFiles();
  const std::string pass = InstallationSettings{}.backupPassphrase;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string package = (work / (c.db.stem().string() + ".zip")).string();
    // With an attachment too, so that a swap would show in the attachment tree as well.
    std::vector<std::string> args = {"seal", package, pass, "db/velmora.db=" + c.db.string(),
                                     "attachment/project/5/new.pdf=" + c.db.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ASSERT_EQ(runTool(args).status, 0);
    // Each round runs against the same live data, so a case that did get swapped in would also
    // show in the rounds after it.
    EXPECT_EQ(restoreError(package), c.message);
    EXPECT_NE(service::CurrentUser(), nullptr) << "a refused restore signs nobody out";
    EXPECT_EQ(state(), before);
    EXPECT_EQ(dataFiles(), filesBefore);
    EXPECT_TRUE(leftovers().empty());
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer"), 2);
  addCustomer(1, "written after the refusals");

  const std::string package = (work / "wider.zip").string();
  ASSERT_EQ(runTool({"seal", package, pass, "db/velmora.db=" + wider.string()}).status, 0);
  EXPECT_EQ(restoreError(package), "");
  // The wider file was copied from the live ledger after seeding, so it brings back the two seeded
  // names and drops the row added just above.
  EXPECT_EQ(state().customers, before.customers);
  // The count can only be taken if the table exists, so this shows that the unknown table came
  // through the restore.
  EXPECT_EQ(count("SELECT COUNT(*) FROM later_table"), 0);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(BackupTest, EverySingleByteChangeFromTheNonceOnIsRefused) {
  addCustomer(1, "kept");
  // One row and no attachments keep the package small, since the loop below makes a whole restore
  // attempt for each of its bytes.
  fs::remove_all(root());
  const std::string good = backup();
  const std::string bytes = readFile(good);
  const DataState before = state();
  const std::string altered = (dir.path() / "altered.zip").string();
  // Starts at 8 because a changed magic is answered with a different message, the one for a wrong
  // format.
  for (std::size_t at = 8; at < bytes.size(); ++at) {
    std::string copy = bytes;
    // Flipping the lowest bit changes the byte whatever its value was.
    copy[at] = static_cast<char>(copy[at] ^ 0x01);
    writeFile(altered, copy);
    // An assertion that ends the test, so one accepted byte does not produce a failure for each
    // one after it.
    ASSERT_EQ(restoreError(altered), "备份包解密失败，密码不正确或文件已损坏") << "byte " << at;
  }
  EXPECT_EQ(state(), before);
}

TEST_F(BackupTest, StaffAndSignedOutCallersAreRefusedBeforeAnythingIsWritten) {
  EXPECT_EQ(errorOf([&] { svc.CreateBackup(out().string()); }), "尚未登录");
  // The package named here does not exist; the answer must be about the sign-in and not about the
  // file, which proves the order of the checks.
  EXPECT_EQ(errorOf([&] { svc.RestoreBackup("x.zip"); }), "尚未登录");
  signInStaff();
  EXPECT_EQ(errorOf([&] { svc.CreateBackup(out().string()); }), "没有操作权限");
  EXPECT_EQ(errorOf([&] { svc.RestoreBackup("x.zip"); }), "没有操作权限");
  EXPECT_FALSE(fs::exists(out()));
  signInAdmin();
  // A space and a tab trim down to nothing, which counts as no directory chosen.
  EXPECT_EQ(errorOf([&] { svc.CreateBackup(" \t"); }), "请选择备份输出目录");
}

// On the team server a package sealed with the phrase every copy of the program knows would be open
// to anyone on the network: refused right after the administrator check, before anything is made.
TEST_F(BackupTest, OnTheServerTheBuiltInPassPhraseIsRefusedRightAfterTheAdministratorCheck) {
  // Written out here and not taken from the constant in the header, so a change of the wording
  // fails this test.
  const std::string refusal = "服务器模式下不能使用内置的备份密码，请先在 installation.json 中设置本机的备份密码";
  const std::string builtIn = InstallationSettings{}.backupPassphrase;
  enum class Who { nobody, staff, admin };
  // The rows pin the order of the checks: sign-in, role, phrase, folder. An administrator with the
  // built-in phrase and no folder hears about the phrase, and only with an own phrase about the
  // folder. The desktop row shows that the phrase is accepted there.
  const struct {
    const char* what;
    service::RunMode mode;
    std::string passphrase;
    Who who;
    bool withFolder;
    std::string error;  // "" for a package made
  } cases[] = {
      {"signed out", service::RunMode::Server, builtIn, Who::nobody, true, "尚未登录"},
      {"staff", service::RunMode::Server, builtIn, Who::staff, true, "没有操作权限"},
      {"no folder chosen", service::RunMode::Server, builtIn, Who::admin, false, refusal},
      {"built-in phrase", service::RunMode::Server, builtIn, Who::admin, true, refusal},
      {"own phrase, no folder", service::RunMode::Server, "本店自己的备份密码", Who::admin, false, "请选择备份输出目录"},
      {"own phrase", service::RunMode::Server, "本店自己的备份密码", Who::admin, true, ""},
      {"desktop", service::RunMode::Desktop, builtIn, Who::admin, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the package of an earlier row, so that the check for a missing directory speaks for
    // this row alone.
    fs::remove_all(out());
    setInstallationSettings({.backupPassphrase = c.passphrase});
    testing::RunModeScope mode(c.mode);
    // The user of the previous row would otherwise still be signed in for the signed-out case.
    service::ClearUser();
    if (c.who == Who::staff) signInStaff();
    if (c.who == Who::admin) signInAdmin();
    std::string made;
    EXPECT_EQ(errorOf([&] { made = svc.CreateBackup(c.withFolder ? out().string() : " ").filePath; }), c.error);
    if (c.error.empty()) {
      // Sealed with the installation's phrase: the independent reader opens it with that one.
      EXPECT_EQ(readPackage(made, c.passphrase)["entries"][0]["name"], "db/velmora.db");
    } else {
      EXPECT_FALSE(fs::exists(out()));
    }
  }
  // The settings belong to the process; this puts the defaults back for the tests that run after
  // it.
  setInstallationSettings({});
}

// Every file operation of a restore made to fail in turn, from the first to the last: whatever
// step it hits, the restore either succeeds or leaves the old data in place and usable.
TEST_F(BackupTest, AFaultAtAnyStepOfARestoreLeavesTheOldDataBackAndUsable) {
  seed();
  const std::string package = backup();
  addCustomer(1, "newer row");
  writeFile(root() / "project" / "99" / "later.pdf", "later");
  fs::remove(root() / "customer" / "3" / "a.txt");
  // The live data as the restore finds it, different from the package in both rows and files, so
  // that a half-done swap cannot look like either.
  const DataState old = state();

  for (const int errnum : {EIO, ENOSPC, EACCES}) {
  SCOPED_TRACE("errno " + std::to_string(errnum));
  int failures = 0;
  int afterSwap = 0;  // failures past the point where the old files were moved
  // Fails operation 1, then 2, and so on. The end is found by running past it: if a restore makes
  // 40 operations, round 41 fires no fault, must succeed and leaves the loop.
  for (long nth = 1;; ++nth) {
    signInAdmin();
    std::string error;
    bool fired = false;
    {
      // The guard ends with this block, so the checks below do their own file work without faults.
      platform::FileFaultGuard fault(nth, errnum);
      error = errorOf([&] { svc.RestoreBackup(package); });
      fired = fault.fired();
    }
    if (!fired) {
      ASSERT_EQ(error, "") << "with no fault the restore succeeds";
      break;
    }
    // Such a round has restored the package, and nothing in the loop brings the old set back. A
    // later round that failed would then not match old, so the test also requires that harmless
    // steps come after those that can fail the restore.
    if (error.empty()) continue;  // a fault in a step whose failure is harmless and ignored
    ++failures;
    if (std::getenv("VELMORA_SHOW_FAULTS")) std::printf("%ld: %s\n", nth, error.c_str());
    // Adds 1 when the message begins with one of the two wordings that belong to the time after
    // the swap has begun.
    afterSwap += error.rfind("恢复", 0) == 0 || error.rfind("重新打开", 0) == 0;
    EXPECT_EQ(state(), old) << "fault at operation " << nth << ": " << error;
    EXPECT_TRUE(leftovers().empty()) << "fault at operation " << nth;
    // Reading alone would not show that the ledger is usable, so a row is written too. It is
    // deleted again by name, or the next round's comparison with old would fail.
    ASSERT_NO_THROW(addCustomer(1, "probe")) << "fault at operation " << nth << ": " << error;
    {
      auto conn = database::connect();
      database::Statement del(conn, "DELETE FROM customer WHERE name = 'probe'");
      del.run();
    }
  }
  // Lower bounds guard against a loop that ends at once because no operation was counted, which
  // would pass without testing anything.
  EXPECT_GT(failures, 10);
  EXPECT_GE(afterSwap, 5) << "the renames, the journal and the reopen each get a fault";
  std::printf("restore, errno %d: %d file operations failed in turn, %d of them past the first rename\n", errnum,
              failures, afterSwap);
  // The last round succeeded, so the package's data is now in place.
  EXPECT_NE(state(), old);
  // Back to the old data set for the next kind of fault.
  {
    auto conn = database::connect();
    database::execute(conn, "DELETE FROM customer");
  }
  fs::remove_all(root());
  seed();
  addCustomer(1, "newer row");
  writeFile(root() / "project" / "99" / "later.pdf", "later");
  fs::remove(root() / "customer" / "3" / "a.txt");
  // The next round of faults compares with old again, so the rebuilt files have to match it
  // exactly.
  ASSERT_EQ(state().files, old.files);
  }
}

// Every file operation of a backup made to fail in turn, once with a full disk and once with a
// refused permission: each answers its message, leaves no package and no staging directory, and
// the data as it was; the program goes on answering.
TEST_F(BackupTest, AFaultAtAnyStepOfABackupLeavesNoPackageAndTheDataAsItWas) {
  seed();
  // Incompressible and past the size whose compressed bytes stay in memory: it goes through a spill file.
  std::mt19937 rng(7);
  // 9 << 19 is 4,718,592 bytes, or 4.5 MiB, filled below from a generator with a fixed seed so
  // that each run packs the same file.
  std::string big((9 << 19), '\0');
  for (auto& c : big) c = static_cast<char>(rng());
  writeFile(root() / "project" / "40" / "big.bin", big);
  const DataState before = state();
  for (const int errnum : {ENOSPC, EACCES}) {
    int failures = 0;
    int unreadAttachments = 0;
    for (long nth = 1;; ++nth) {
      signInAdmin();
      std::string error;
      bool fired = false;
      {
        // Bounded by the block, so that only the backup meets the fault and the checks after it do
        // not.
        platform::FileFaultGuard fault(nth, errnum);
        error = errorOf([&] { svc.CreateBackup(out().string()); });
        fired = fault.fired();
      }
      if (!fired) {
        ASSERT_EQ(error, "") << "with no fault the backup succeeds";
        break;
      }
      SCOPED_TRACE("errno " + std::to_string(errnum) + ", fault at operation " + std::to_string(nth) + ": " + error);
      if (error.empty()) {
        // Without this the package would still be there when a later failing round counts what is
        // in the directory.
        fs::remove_all(out());  // a step whose failure is harmless: the package was made
        continue;
      }
      ++failures;
      // A file the package was to hold is named as it is, never as a packing failure.
      const std::string attachmentRead = "读取文件失败 " + root().string();
      // Counts the failures that name an attachment directly, so the check at the end can tell
      // that reading one was really among the faults.
      unreadAttachments += error.rfind(attachmentRead, 0) == 0;
      EXPECT_EQ(error.find("打包失败: " + attachmentRead), std::string::npos);
      // The directory may be missing altogether when the fault hit its creation, and that counts
      // as empty.
      EXPECT_EQ(fs::exists(out()) ? std::distance(fs::directory_iterator(out()), fs::directory_iterator()) : 0, 0)
          << "a failed backup left something in its directory";
      EXPECT_TRUE(leftovers().empty());
      EXPECT_EQ(state(), before);
      // Writes a row and deletes it again, so the ledger is shown to work and the next round finds
      // the same state.
      ASSERT_NO_THROW(addCustomer(1, "probe"));
      auto conn = database::connect();
      database::execute(conn, "DELETE FROM customer WHERE name = 'probe'");
    }
    EXPECT_GT(failures, 5) << "errno " << errnum;
    EXPECT_GT(unreadAttachments, 0) << "errno " << errnum;
    std::printf("backup, errno %d: %d file operations failed in turn, each answered and undone\n", errnum, failures);
    // The last round made a package without a fault; the next kind of error must start with no
    // output directory.
    fs::remove_all(out());
  }
}

TEST_F(BackupTest, CallsDuringARestoreWaitAndThenSeeTheRestoredData) {
  for (int i = 0; i < 50; ++i) addCustomer(1, "row " + std::to_string(i));
  const std::string package = backup();  // 50 rows
  // The live ledger now has 80 rows against 50 in the package, so a count tells which data a call
  // saw.
  for (int i = 0; i < 30; ++i) addCustomer(1, "extra " + std::to_string(i));

  std::atomic<bool> stop{false};
  std::atomic<bool> restored{false};
  std::atomic<int> calls{0};
  std::atomic<int> wrongAfter{0};
  std::vector<std::string> failures;
  std::mutex failuresMutex;
  std::vector<std::thread> callers;
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&] {
      while (!stop) {
        // Read before the query, not after. A call that began before the restore returned may
        // rightly see 80 rows; only one that began afterwards must see 50.
        const bool doneBefore = restored.load();
        try {
          auto conn = database::connect();
          database::Statement q(conn, "SELECT COUNT(*) FROM customer");
          q.step();
          const auto n = q.columnInt(0);
          if (doneBefore && n != 50) ++wrongAfter;
          ++calls;
        } catch (const Error& e) {
          // Eight threads may report at once, and the vector is not made for that.
          std::lock_guard lock(failuresMutex);
          failures.push_back(e.text());
        }
      }
    });
  }
  // Lets the callers get going first, so that the restore starts in the middle of calls; the
  // second pause gives them time to call again afterwards.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  signInAdmin();
  svc.RestoreBackup(package);
  restored = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  // Joined before the results are read, which is why failures needs no lock below.
  for (auto& t : callers) t.join();
  // The streamed part is evaluated only when the check fails, so front() is not reached on an
  // empty vector.
  EXPECT_TRUE(failures.empty()) << failures.size() << " calls failed, first: " << failures.front();
  EXPECT_EQ(wrongAfter, 0);
  EXPECT_GT(calls, 100);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer"), 50);
}

TEST_F(BackupTest, TheDatabaseInAPackageIsOneMomentOfWritesThatGoOnDuringTheBackup) {
  fs::remove_all(root());
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    // Customers are named 1, 2, 3 and so on in the order they are written, so the names later show
    // whether a row is missing in between.
    for (int i = 1; !stop; ++i) {
      addCustomer(1, std::to_string(i));
      // Set only once the row is in, so a value of 200 means at least 200 rows are there to be
      // backed up.
      written = i;
    }
  });
  while (written < 200) std::this_thread::yield();
  const std::string package = backup();
  const int afterBackup = written;
  // The writer has to end before the restore, or it would go on adding rows to the restored
  // ledger.
  stop = true;
  writer.join();

  signInAdmin();
  svc.RestoreBackup(package);
  {
    auto conn = database::connect();
    database::Statement check(conn, "PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    // SQLite answers the check with the single row "ok" when it finds no damage.
    EXPECT_EQ(check.columnText(0), "ok");
  }
  const DataState restored = state();
  ASSERT_GE(restored.customers.size(), 200u);
  // Nothing written after the backup can be in it: the bound is the count read once the backup had
  // returned.
  EXPECT_LE(restored.customers.size(), static_cast<std::size_t>(afterBackup));
  for (std::size_t i = 0; i < restored.customers.size(); ++i) {
    // Index 0 must be "1", index 1 "2" and so on. A gap would mean that the copy mixed pages from
    // different moments.
    ASSERT_EQ(restored.customers[i], std::to_string(i + 1)) << "the rows are a prefix of the writes";
  }
}

}  // namespace
}  // namespace velmora
