/*
 * Drives the attachment operations of the service against a real database and a real directory
 * tree, and checks sanitizeFileName and resolveAttachmentPath directly. A typical test signs a
 * user in, adds the customer or project that owns the folder, writes a source file outside the
 * store, calls svc, then compares the exact error text, the stored path and the bytes on disk. The
 * sign-in has to come first, because a call without one is refused before anything else is looked
 * at. Where a stored name is compared whole, the local time is pinned first, since the stamp is
 * part of the name. Later tests make file operations fail one by one, race uploads, and swap links
 * in while copies and deletes run.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dispatcher.h"
#include "platform/clock.h"
#include "platform/fault_injection.h"
#include "service/attachment.h"
#include "service/attachment_path.h"
#include "service/data_set_guard.h"
#include "testing/error_of.h"
#include "testing/ledger_fixture.h"

namespace velmora::service {
namespace {

namespace fs = std::filesystem;
using velmora::testing::errorOf;

// Errors are compared as whole texts, so a changed wording in the service must be changed here
// too.
constexpr std::string_view kMissing = "附件文件不存在或已被移动";
constexpr std::string_view kIllegal = "附件路径非法";

// Counts units, not bytes: repeat("报", 66) is 66 characters but 198 bytes. Zero times gives "".
std::string repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// Makes the missing parent folders and truncates a file that is already there, so one call is
// enough to reset a target. Binary mode keeps the byte counts exact.
void writeFile(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

// A file that is missing or cannot be opened reads as "", so comparing with a non-empty text also
// proves that the file exists.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Goes through char8_t so that the bytes are taken as UTF-8 whatever the locale; the Chinese names
// below depend on it. AttachmentTest::text is the way back.
fs::path u8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// Names in a directory, temporaries included (they start with ".zvr_").
std::set<std::string> namesIn(const fs::path& dir) {
  // With the error_code form a directory that cannot be opened gives an empty range instead of
  // throwing. An expected empty set therefore holds both for an empty folder and for one that was
  // never made.
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const auto s = entry.path().filename().u8string();
    names.insert(std::string(s.begin(), s.end()));
  }
  return names;
}

// Fixture of the tests that need a store: what the ledger fixture provides, an attachment root set
// up for the service, and a second temporary directory standing for the user's own disk.
// GoogleTest builds a new object for each test, so no files carry over through it.
class AttachmentTest : public velmora::testing::LedgerTest {
 protected:
  // The base runs first because the root handed to InitAttachment comes from it.
  void SetUp() override {
    LedgerTest::SetUp();
    InitAttachment(attachmentRoot());
  }

  // The root as a path, for looking at the disk directly instead of through the functions under
  // test.
  fs::path root() const { return fs::path(attachmentRoot()); }
  // A file the user picks, outside the data directory.
  fs::path source(const std::string& name, const std::string& contents, const std::string& folder = "in") {
    // The folder argument lets two sources share one file name: "合同.pdf" in "a" and in "b" are
    // different files that ask for the same stored name.
    const fs::path path = picked.path() / folder / u8(name);
    writeFile(path, contents);
    return path;
  }
  // UTF-8 text of a path, the form in which svc takes its path arguments.
  static std::string text(const fs::path& path) {
    const auto s = path.u8string();
    return std::string(s.begin(), s.end());
  }
  // A project row with this exact id, so stored paths can be compared with the written examples.
  void addProjectWithId(std::int64_t id, std::int64_t customerId, std::int64_t ownerId) {
    // Inserts straight into the table, past the service. The owner given here is what later
    // decides whether a staff user may reach the project.
    auto conn = database::connect();
    database::Statement insert(conn, "INSERT INTO project (id, customer_id, project_name, owner_user_id) VALUES (?, ?, 'p', ?)");
    insert.bindAll(id, customerId, ownerId).run();
  }
  // Writes the row alone: no file is made, and neither the path nor the project id is checked.
  // Tests use this to plant rows with a missing file, a path outside the root or a project that
  // does not exist.
  std::int64_t addAttachmentRow(std::int64_t projectId, const std::string& savePath) {
    auto conn = database::connect();
    database::Statement insert(conn,
                               "INSERT INTO project_attachment (project_id, file_name, save_path, file_size) VALUES (?, 'x', ?, 1)");
    insert.bindAll(projectId, savePath).run();
    return insert.lastInsertId();
  }

  // Lies outside the attachment root. Holds the files to upload, the targets of copies, and the
  // outside files that must stay untouched.
  velmora::testing::TempDir picked;
};

// Gives the stamp "20250301083000" in stored names and "2025-03-01 08:30:00" as the upload time.
const platform::LocalDateTime kFirstOfMarch{2025, 3, 1, 8, 30, 0};

// --- Names and stored paths ------------------------------------------------------------------

TEST(SanitizeFileName, MakesAnyNameSafeToStore) {
  // 130 characters of three bytes each, 390 bytes, so both limits are exceeded: the cut to 120
  // characters still leaves 360 bytes, and 200 bytes hold 66 whole characters (198), as a 67th
  // would need 201.
  const std::string cjk130 = repeat("报", 130);
  // In the mixed case 60 wide and 70 narrow characters are first cut to 120 characters, 180 + 60
  // bytes, then to 200 bytes, which leaves 20 narrow ones. In the broken UTF-8 case the 231 bytes
  // count as one character that does not fit in 200, so nothing is left and the answer is "file".
  const struct {
    std::string in, out;
  } cases[] = {
      {"report<final>?.pdf", "report_final__.pdf"},
      {"my..file.txt", "my_file.txt"},
      {"D:\\in\\a.txt", "a.txt"},
      {"/home/u/docs/b.txt", "b.txt"},
      {"C:a.txt", "a.txt"},                     // a drive without a backslash
      {"ab:c.txt", "ab_c.txt"},                 // a colon that is no drive
      {"a...b", "a_.b"},                        // pairs first, left to right
      {"....", "__"},
      {"..", "_"},
      {"x*y|z\"w.txt", "x_y_z_w.txt"},
      {"\xe3\x80\x80 报价单 第2版.pdf\t", "报价单 第2版.pdf"},  // ideographic space trimmed, inner blank kept
      {"", "file"},
      {" \xe3\x80\x80 ", "file"},
      {"D:\\in\\", "file"},
      {"it's.pdf", "it's.pdf"},
      {repeat("a", 130), repeat("a", 120)},      // 120 characters, the extension may go
      {cjk130, repeat("报", 66)},               // and at most 200 bytes: 66 three-byte characters
      {repeat("报", 60) + repeat("a", 70), repeat("报", 60) + repeat("a", 20)},
      {"\xf6" + repeat("\xba", 230), "file"},  // broken UTF-8: one "character" past the byte limit
  };
  // The input is printed on a mismatch, as the cases carry no names of their own.
  for (const auto& c : cases) EXPECT_EQ(sanitizeFileName(c.in), c.out) << c.in;
}

// A customer upload is described by its result alone: the file lies in the customer's folder and
// no row is written to project_attachment. The size is that of "signed", 6 bytes.
TEST_F(AttachmentTest, CustomerUploadIsStampedAndAnswersItsStoredPath) {
  const auto admin = signInAdmin();
  const auto customer = addCustomer(admin);
  const platform::LocalTimeOverride at(kFirstOfMarch);
  const auto result = svc.UploadCustomerAttachment(customer, text(source("合同.pdf", "signed")));

  const std::string id = std::to_string(customer);
  EXPECT_EQ(result.savePath, "attachment\\customer\\" + id + "\\20250301083000_合同.pdf");
  EXPECT_EQ(result.fileName, "合同.pdf");
  EXPECT_EQ(result.fileSize, 6);
  EXPECT_EQ(result.uploadTime, "2025-03-01 08:30:00");
  EXPECT_EQ(readFile(root() / "customer" / id / u8("20250301083000_合同.pdf")), "signed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_attachment"), 0);
  // The stored path leads back to the file.
  EXPECT_EQ(readFile(u8(resolveAttachmentPath(result.savePath))), "signed");
}

// The blanks around the source path are trimmed, while the blank inside the name survives into the
// stored name, the shown name and the row.
TEST_F(AttachmentTest, ProjectUploadStoresTheFileAndItsRow) {
  const auto admin = signInAdmin();
  addProjectWithId(12, addCustomer(admin), admin);
  const platform::LocalTimeOverride at(kFirstOfMarch);
  const auto result = svc.UploadProjectAttachment(12, "  " + text(source("报价单 第2版.pdf", "quote v2")) + " ");

  EXPECT_EQ(result.savePath, "attachment\\project\\12\\20250301083000_报价单 第2版.pdf");
  EXPECT_EQ(result.fileName, "报价单 第2版.pdf");
  EXPECT_EQ(result.fileSize, 8);
  EXPECT_EQ(readFile(root() / "project" / "12" / u8("20250301083000_报价单 第2版.pdf")), "quote v2");
  // Read back through the service, so the row is checked against the same values the upload
  // answered.
  const auto list = svc.ListProjectAttachments(12);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].fileName, "报价单 第2版.pdf");
  EXPECT_EQ(list[0].savePath, result.savePath);
  EXPECT_EQ(list[0].fileSize, 8);
  EXPECT_TRUE(list[0].uploadTime.valid);
}

TEST_F(AttachmentTest, ListIsNewestFirstAndAnEmptyArrayThroughTheBridge) {
  const auto admin = signInAdmin();
  const auto project = addProject(addCustomer(admin), admin);
  bridge::Dispatcher dispatcher(svc);
  auto reply = dispatcher.call("ListProjectAttachments", "[" + std::to_string(project) + "]");
  ASSERT_TRUE(reply.ok) << reply.error;
  // An owner with no attachments must give an empty array and not null.
  EXPECT_EQ(reply.value, "[]");

  const auto first = addAttachmentRow(project, "attachment\\project\\1\\a");
  const auto second = addAttachmentRow(project, "attachment\\project\\1\\b");
  {
    auto conn = database::connect();
    // Runs while only the first two rows exist and gives them one equal time, so that their order
    // can come from the id alone.
    database::execute(conn, "UPDATE project_attachment SET upload_time = '2025-01-01 00:00:00'");
  }
  // Inserted last, so it has the highest id, and is then given the earliest time. Its place at the
  // end shows that time counts before id.
  const auto older = addAttachmentRow(project, "attachment\\project\\1\\c");
  {
    auto conn = database::connect();
    database::Statement s(conn, "UPDATE project_attachment SET upload_time = '2024-01-01 00:00:00' WHERE id = ?");
    s.bind(1, older).run();
  }
  reply = dispatcher.call("ListProjectAttachments", "[" + std::to_string(project) + "]");
  ASSERT_TRUE(reply.ok) << reply.error;
  const auto json = nlohmann::json::parse(reply.value);
  ASSERT_EQ(json.size(), 3u);
  EXPECT_EQ(json[0]["id"], second);  // same time: higher id first
  EXPECT_EQ(json[1]["id"], first);
  EXPECT_EQ(json[2]["id"], older);
  // The time was stored as "2024-01-01 00:00:00" and leaves the bridge with "T" and "Z". The
  // upload result differs: its time keeps the blank, as the 19 characters in the next test show.
  EXPECT_EQ(json[2]["uploadTime"], "2024-01-01T00:00:00Z");
  EXPECT_EQ(json[0]["savePath"], "attachment\\project\\1\\b");
}

// The arguments are built as JSON and dumped, so that characters special to JSON in the path are
// escaped. The clock is not pinned here, which is why only the start of the path and the length of
// the time are compared: "2025-03-01 08:30:00" has 19 characters.
TEST_F(AttachmentTest, UploadAnswersItsKeysThroughTheBridge) {
  const auto admin = signInAdmin();
  const auto customer = addCustomer(admin);
  bridge::Dispatcher dispatcher(svc);
  const auto reply = dispatcher.call("UploadCustomerAttachment",
                                     nlohmann::json::array({customer, text(source("a.txt", "abc"))}).dump());
  ASSERT_TRUE(reply.ok) << reply.error;
  const auto json = nlohmann::json::parse(reply.value);
  EXPECT_EQ(json["fileName"], "a.txt");
  EXPECT_EQ(json["fileSize"], 3);
  EXPECT_TRUE(json["savePath"].get<std::string>().starts_with("attachment\\customer\\"));
  EXPECT_EQ(json["uploadTime"].get<std::string>().size(), 19u);
}

// --- Same name in the same second -----------------------------------------------------------

TEST_F(AttachmentTest, SameNameInTheSameSecondGetsANumberAndOverwritesNothing) {
  // The pinned time makes the stamps equal, so the name alone decides whether two uploads collide.
  // The counter goes before the extension: "合同.pdf" becomes "合同 (2).pdf". "合同" without an
  // extension is a different name and starts without a number again.
  const auto admin = signInAdmin();
  const auto customer = addCustomer(admin);
  const platform::LocalTimeOverride at(kFirstOfMarch);
  const auto a = svc.UploadCustomerAttachment(customer, text(source("合同.pdf", "first", "a")));
  const auto b = svc.UploadCustomerAttachment(customer, text(source("合同.pdf", "second", "b")));
  const auto c = svc.UploadCustomerAttachment(customer, text(source("合同", "third", "c")));
  const auto d = svc.UploadCustomerAttachment(customer, text(source("合同", "fourth", "d")));

  const std::string folder = "attachment\\customer\\" + std::to_string(customer) + "\\";
  EXPECT_EQ(a.savePath, folder + "20250301083000_合同.pdf");
  EXPECT_EQ(b.savePath, folder + "20250301083000_合同 (2).pdf");
  EXPECT_EQ(c.savePath, folder + "20250301083000_合同");
  EXPECT_EQ(d.savePath, folder + "20250301083000_合同 (2)");
  EXPECT_EQ(b.fileName, "合同.pdf");  // the name shown stays the file's own
  EXPECT_EQ(readFile(u8(resolveAttachmentPath(a.savePath))), "first");
  EXPECT_EQ(readFile(u8(resolveAttachmentPath(b.savePath))), "second");
  EXPECT_EQ(readFile(u8(resolveAttachmentPath(d.savePath))), "fourth");
}

// Twelve threads ask for the same stored name at once. Looking for a free name and taking it must
// be one step; otherwise two uploads could find the same name free and one would replace the
// other.
TEST_F(AttachmentTest, RacingUploadsOfOneNameEachKeepTheirOwnFile) {
  const auto admin = signInAdmin();
  const auto customer = addCustomer(admin);
  const platform::LocalTimeOverride at(kFirstOfMarch);
  constexpr int kUploads = 12;
  std::vector<std::string> sources;
  for (int i = 0; i < kUploads; ++i) {
    // Each source has its own number in front, so mixed-up contents are noticed, and 200000 bytes
    // of padding, so that a copy lasts long enough to overlap with others.
    sources.push_back(text(source("同名.pdf", "contents " + std::to_string(i) + repeat("x", 200000), "s" + std::to_string(i))));
  }
  std::vector<model::UploadResult> results(kUploads);
  std::vector<std::string> errors(kUploads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kUploads; ++i) {
    // The index is captured by value because the loop variable moves on. Both vectors have their
    // full size before the first thread starts and each thread writes its own element, so no lock
    // is needed. Errors are collected and judged after the join.
    threads.emplace_back([&, i] { errors[i] = errorOf([&] { results[i] = svc.UploadCustomerAttachment(customer, sources[i]); }); });
  }
  for (auto& t : threads) t.join();

  std::set<std::string> paths;
  for (int i = 0; i < kUploads; ++i) {
    ASSERT_EQ(errors[i], "");
    paths.insert(results[i].savePath);
    EXPECT_EQ(readFile(u8(resolveAttachmentPath(results[i].savePath))), readFile(u8(sources[i])));
  }
  // Twelve different paths in the set mean that no two uploads were answered with the same name.
  EXPECT_EQ(paths.size(), static_cast<size_t>(kUploads));
  // The count includes temporaries, so a leftover working file would be noticed as well.
  EXPECT_EQ(namesIn(root() / "customer" / std::to_string(customer)).size(), static_cast<size_t>(kUploads));
}

// --- Resolution --------------------------------------------------------------------------------

TEST_F(AttachmentTest, ResolutionReachesOnlyFilesInsideTheRoot) {
  // The files and links exist before the table is run. Thus "a..b.pdf" is refused for its name
  // although the file is there, and the links that leave the root are refused for where they lead,
  // not because their target is missing.
  const fs::path stored = root() / "project" / "12" / "x.pdf";
  writeFile(stored, "x");
  writeFile(root() / "project" / "12" / "a..b.pdf", "dots");
  const fs::path outside = picked.path() / "secret";
  writeFile(outside / "secret.txt", "secret");
  fs::create_symlink(outside / "secret.txt", root() / "project" / "12" / "out.pdf");
  fs::create_symlink(outside, root() / "project" / "99");
  fs::create_symlink(stored, root() / "project" / "12" / "alias.pdf");  // a link that stays inside
  // The refusals of paths to the database mean something only if that file exists.
  ASSERT_TRUE(fs::exists(dbPath()));
  // Answers are real locations with links followed, so the expected value must be canonical too;
  // the temporary directory may itself be reached through a link.
  const std::string real = fs::canonical(stored).string();

  // How ".." is judged depends on what cleaning leaves. "attachment/../velmora.db" cleans to
  // "velmora.db", has no ".." left, and is reported as missing because it is not inside the root.
  // "attachment\..\..\velmora.db" cleans to "..\velmora.db" and is illegal.
  // "project\12\..\12\x.pdf" folds back to the stored file and resolves.
  const struct {
    std::string stored, answer;
  } cases[] = {
      {"attachment\\project\\12\\x.pdf", real},
      {"attachment/project/12/x.pdf", real},
      {"project\\12\\x.pdf", real},
      {"project/12/x.pdf", real},
      {" attachment\\\\project\\.\\12\\x.pdf\t", real},
      {"attachment\\project\\12\\..\\12\\x.pdf", real},
      {"attachment\\project\\12\\alias.pdf", real},
      {"D:\\Windows\\win.ini", std::string(kIllegal)},
      {"C:x.pdf", std::string(kIllegal)},
      {"\\\\server\\share\\x.pdf", std::string(kIllegal)},
      {"/etc/passwd", std::string(kIllegal)},
      {fs::canonical(stored).string(), std::string(kIllegal)},  // its own absolute path
      {"..\\velmora.db", std::string(kIllegal)},
      {"attachment\\..\\..\\velmora.db", std::string(kIllegal)},
      {"attachment\\project\\12\\a..b.pdf", std::string(kIllegal)},
      {"attachment/../velmora.db", std::string(kMissing)},  // cleans to a file beside the root
      {"attachment\\project\\12\\out.pdf", std::string(kMissing)},
      {"attachment\\project\\99\\secret.txt", std::string(kMissing)},
      {"project\\99\\secret.txt", std::string(kMissing)},
      {"attachment\\project\\12\\gone.pdf", std::string(kMissing)},
      {"", "附件路径为空"},
      {" \xe3\x80\x80\t", "附件路径为空"},
  };
  for (const auto& c : cases) {
    std::string answer;
    const std::string error = errorOf([&] { answer = resolveAttachmentPath(c.stored); });
    // One column serves both outcomes: errorOf gives "" when nothing was thrown, and then the
    // resolved path is compared instead.
    EXPECT_EQ(error.empty() ? answer : error, c.answer) << c.stored;
  }
}

// A row may outlive its file. Opening and copying report the missing file, but the delete must
// succeed, or the user could never get rid of the row.
TEST_F(AttachmentTest, AFileRemovedByHandCannotBeOpenedOrCopiedButItsRowCanBeDeleted) {
  const auto admin = signInAdmin();
  const auto project = addProject(addCustomer(admin), admin);
  const auto id = addAttachmentRow(project, "attachment\\project\\1\\gone.pdf");
  EXPECT_EQ(errorOf([&] { svc.OpenAttachment("attachment\\project\\1\\gone.pdf"); }), kMissing);
  EXPECT_EQ(errorOf([&] { svc.SaveAttachmentAs("attachment\\project\\1\\gone.pdf", text(picked.path() / "copy.pdf")); }),
            kMissing);
  // The source is found missing before anything is made at the target.
  EXPECT_FALSE(fs::exists(picked.path() / "copy.pdf"));
  EXPECT_EQ(errorOf([&] { svc.DeleteAttachment(id); }), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_attachment"), 0);
}

TEST_F(AttachmentTest, OpenRefusesWhatDoesNotResolve) {
  const auto admin = signInAdmin();
  // Project 12 must exist: for an unknown project the answer would be "记录不存在" and the last case
  // would not get as far as the missing file.
  addProjectWithId(12, addCustomer(admin), admin);
  EXPECT_EQ(errorOf([&] { svc.OpenAttachment(" "); }), "附件路径为空");
  // OpenAttachment is stricter than resolveAttachmentPath: besides resolving, a path must lie in
  // an owner's folder. So "attachment/../velmora.db" is illegal here but merely missing there.
  EXPECT_EQ(errorOf([&] { svc.OpenAttachment("..\\velmora.db"); }), kIllegal);
  // Beside the root, in no owner's folder: nothing the store keeps.
  EXPECT_EQ(errorOf([&] { svc.OpenAttachment("attachment/../velmora.db"); }), kIllegal);
  EXPECT_EQ(errorOf([&] { svc.OpenAttachment("attachment\\project\\12\\gone.pdf"); }), kMissing);
}

// --- Copying out --------------------------------------------------------------------------------

TEST_F(AttachmentTest, SaveACopyReplacesATargetAndCreatesItsFolder) {
  const auto admin = signInAdmin();
  addProjectWithId(3, addCustomer(admin), admin);
  writeFile(root() / "project" / "3" / "s.pdf", "stored bytes");
  const fs::path existing = picked.path() / "out" / "existing.pdf";
  // Longer than the stored 12 bytes, so a copy that overwrote the start without replacing the file
  // would leave a visible tail.
  writeFile(existing, "old and longer contents");
  svc.SaveAttachmentAs("attachment\\project\\3\\s.pdf", text(existing));
  EXPECT_EQ(readFile(existing), "stored bytes");

  // Neither folder level exists yet, and the name has a blank, quotes and Chinese characters, all
  // of which must arrive unchanged. The stored path is given relative to the root, with slashes.
  const fs::path fresh = picked.path() / "new folder" / "深层" / "副本 'a'.pdf";
  svc.SaveAttachmentAs("project/3/s.pdf", " " + text(fresh) + " ");
  EXPECT_EQ(readFile(fresh), "stored bytes");
  // The target is alone in its folder, so no temporary file was left beside it.
  EXPECT_EQ(namesIn(fresh.parent_path()), std::set<std::string>{"副本 'a'.pdf"});

  EXPECT_EQ(errorOf([&] { svc.SaveAttachmentAs("project/3/s.pdf", " \t"); }), "请选择保存位置");
  // The NUL is added as a one-character string because a literal would end at it. Taken as a C
  // string the path would stop there and name the existing file, so it has to be refused and not
  // shortened.
  EXPECT_EQ(errorOf([&] { svc.SaveAttachmentAs("project/3/s.pdf", text(existing) + std::string(1, '\0') + "x"); }),
            "保存位置无效");
  // The stored path is checked first.
  EXPECT_EQ(errorOf([&] { svc.SaveAttachmentAs("", ""); }), "附件路径为空");
}

// Copying a file onto itself could truncate it before it is read. The target is therefore judged
// by where it really leads: the plain path, a link from outside and a spelling with "." are all
// refused as part of the data set.
TEST_F(AttachmentTest, SaveACopyOntoTheStoredFileItselfIsRefusedAndLeavesItUnchanged) {
  const auto admin = signInAdmin();
  addProjectWithId(3, addCustomer(admin), admin);
  const fs::path stored = root() / "project" / "3" / "s.pdf";
  writeFile(stored, "keep me");
  fs::create_symlink(stored, picked.path() / "link.pdf");
  // A hard link has its own path outside the tree, so it is not refused as a target, yet it shares
  // the bytes with the stored file; writing to it in place would change that file.
  fs::create_hard_link(stored, picked.path() / "hard.pdf");
  for (const fs::path& target : {stored, picked.path() / "link.pdf", root() / "project" / "." / "3" / "s.pdf"}) {
    EXPECT_EQ(errorOf([&] { svc.SaveAttachmentAs("attachment\\project\\3\\s.pdf", text(target)); }), kDataSetTarget)
        << target;
    EXPECT_EQ(readFile(stored), "keep me") << target;
  }
  // A second name of the file outside the tree already holds its bytes: nothing to write.
  EXPECT_EQ(errorOf([&] { svc.SaveAttachmentAs("attachment\\project\\3\\s.pdf", text(picked.path() / "hard.pdf")); }), "");
  EXPECT_EQ(readFile(stored), "keep me");
  EXPECT_EQ(namesIn(stored.parent_path()), std::set<std::string>{"s.pdf"});
}

// Fails the first file operation of a copy, then the second, and so on, until a run ends before
// the chosen operation is reached. After each failure the old target must be whole and alone in
// its folder, which rules out writing into the target directly.
TEST_F(AttachmentTest, AFailedCopyLeavesNoHalfFileAndTheOldTargetIntact) {
  const auto admin = signInAdmin();
  addProjectWithId(3, addCustomer(admin), admin);
  // 300000 times 10 bytes, 3,000,000 in all, so that faults also fall between the chunks and not
  // just at the start or the end.
  writeFile(root() / "project" / "3" / "s.pdf", repeat("new bytes ", 300000));  // three chunks
  const fs::path target = picked.path() / "out" / "target.pdf";
  writeFile(target, "old target");
  for (const int errnum : {ENOSPC, EACCES}) {
  long faults = 0;
  for (long n = 1;; ++n) {
    std::string error;
    bool fired;
    {
      // The guard lives for the one call, and fired() is asked before it goes. The checks after
      // the block run without an injected fault.
      platform::FileFaultGuard fault(n, errnum);
      error = errorOf([&] { svc.SaveAttachmentAs("attachment\\project\\3\\s.pdf", text(target)); });
      fired = fault.fired();
    }
    // No fault fired, so the copy used fewer than n operations and must have succeeded. This is
    // how the loop ends; the number of operations is not written down anywhere.
    if (!fired) {
      EXPECT_EQ(error, "");
      break;
    }
    ++faults;
    SCOPED_TRACE("fault at file operation " + std::to_string(n));
    EXPECT_NE(error, "");
    EXPECT_EQ(readFile(target), "old target");
    EXPECT_EQ(namesIn(target.parent_path()), std::set<std::string>{"target.pdf"});
  }
  // Guards against a run in which hardly any operation passes through the injection and the checks
  // above prove little.
  EXPECT_GT(faults, 5);
  std::printf("save a copy, errno %d: %ld file operations failed in turn\n", errnum, faults);
  EXPECT_EQ(readFile(target), repeat("new bytes ", 300000));
  // The successful last run replaced the target, so it is put back for the next error number.
  writeFile(target, "old target");
  }
}

// The same stepping as for copies, here for uploads: whichever operation fails, the owner's folder
// must hold neither the stored name nor a temporary file.
TEST_F(AttachmentTest, AFailedUploadLeavesNothingUnderTheStoredName) {
  const auto admin = signInAdmin();
  const auto customer = addCustomer(admin);
  const std::string from = text(source("大文件.bin", repeat("0123456789", 250000)));
  const fs::path folder = root() / "customer" / std::to_string(customer);
  for (const int errnum : {EIO, ENOSPC, EACCES}) {
  // Starts each error number without the folder, so that creating it is among the operations that
  // fail.
  fs::remove_all(folder);
  long faults = 0;
  for (long n = 1;; ++n) {
    std::string error;
    bool fired;
    {
      platform::FileFaultGuard fault(n, errnum);
      error = errorOf([&] { svc.UploadCustomerAttachment(customer, from); });
      fired = fault.fired();
    }
    if (!fired) {
      EXPECT_EQ(error, "");
      break;
    }
    ++faults;
    SCOPED_TRACE("fault at file operation " + std::to_string(n) + ": " + error);
    // The text depends on the step that failed: making the folder, examining the source, or
    // writing the copy. Anything else would mean that a fault came out under the wrong message.
    EXPECT_TRUE(error.starts_with("保存附件失败: ") || error.starts_with("创建附件目录失败: ") ||
                error == "源文件不存在或不是有效文件");
    EXPECT_EQ(namesIn(folder), std::set<std::string>{});
    // The program goes on: the same upload with no fault is stored whole.
  }
  // Only the last round, without a fault, stores a file; the failed rounds before it added none.
  EXPECT_EQ(namesIn(folder).size(), 1u);
  std::printf("upload, errno %d: %ld file operations failed in turn\n", errnum, faults);
  }
}

// The file is copied before its row is inserted, so a failed insert has to remove the copy again;
// otherwise a file would remain that no row names.
TEST_F(AttachmentTest, ARowThatCannotBeStoredTakesItsCopyAway) {
  const auto admin = signInAdmin();
  const auto project = addProject(addCustomer(admin), admin);
  {
    auto conn = database::connect();
    // Dropping the table makes the insert fail, while the project can still be found and checked.
    database::execute(conn, "DROP TABLE project_attachment");
  }
  const std::string error = errorOf([&] { svc.UploadProjectAttachment(project, text(source("a.pdf", "a"))); });
  EXPECT_TRUE(error.starts_with("保存附件记录失败: ")) << error;
  EXPECT_EQ(namesIn(root() / "project" / std::to_string(project)), std::set<std::string>{});
}

// --- Uploads: what is refused ---------------------------------------------------------------------

TEST_F(AttachmentTest, UploadRefusesWhatIsNoFile) {
  // Tries a blank path, a folder, a missing file, a pipe and a path with a NUL inside. Just the
  // blank one counts as nothing chosen; the others share one message.
  const auto admin = signInAdmin();
  const auto customer = addCustomer(admin);
  fs::create_directories(picked.path() / "a folder");
  const std::string fifo = text(picked.path() / "pipe");
  // A pipe with no writer would block an ordinary open for reading, so the kind of file has to be
  // found out without waiting on it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string bad = "源文件不存在或不是有效文件";
  EXPECT_EQ(errorOf([&] { svc.UploadCustomerAttachment(customer, " \xe3\x80\x80"); }), "请选择要上传的文件");
  EXPECT_EQ(errorOf([&] { svc.UploadCustomerAttachment(customer, text(picked.path() / "a folder")); }), bad);
  EXPECT_EQ(errorOf([&] { svc.UploadCustomerAttachment(customer, text(picked.path() / "none.pdf")); }), bad);
  EXPECT_EQ(errorOf([&] { svc.UploadCustomerAttachment(customer, fifo); }), bad);  // would never end
  const std::string real = text(source("real.pdf", "r"));
  // Cut at the NUL, this would be the path of "real.pdf", which exists, so the refusal shows that
  // the whole string is judged.
  EXPECT_EQ(errorOf([&] { svc.UploadCustomerAttachment(customer, real + std::string(1, '\0') + "x"); }), bad);
  // The refusals come before the folder is made, so a failed choice leaves no empty directories in
  // the store.
  EXPECT_FALSE(fs::exists(root() / "customer"));
}

TEST_F(AttachmentTest, AnOwnerFolderThatLeadsOutOfTheRootIsNotWrittenThrough) {
  const auto admin = signInAdmin();
  const auto customer = addCustomer(admin);
  const fs::path elsewhere = picked.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(root() / "customer");
  // The folder's name is right but it leads elsewhere. A check of the path text alone would accept
  // it, so the real location has to be checked before writing.
  fs::create_symlink(elsewhere, root() / "customer" / std::to_string(customer));
  const std::string error = errorOf([&] { svc.UploadCustomerAttachment(customer, text(source("a.pdf", "a"))); });
  EXPECT_TRUE(error.starts_with("创建附件目录失败: ")) << error;
  EXPECT_EQ(namesIn(elsewhere), std::set<std::string>{});
}

// A link under the wanted name counts as taken, wherever it leads: the upload moves on to "(2)"
// and does not write through the link into the file behind it.
TEST_F(AttachmentTest, AStoredNameTakenByALinkIsNotFollowed) {
  const auto admin = signInAdmin();
  const auto customer = addCustomer(admin);
  const fs::path folder = root() / "customer" / std::to_string(customer);
  fs::create_directories(folder);
  const fs::path victim = picked.path() / "victim.txt";
  writeFile(victim, "untouched");
  fs::create_symlink(victim, folder / "20250301083000_a.pdf");
  const platform::LocalTimeOverride at(kFirstOfMarch);
  const auto result = svc.UploadCustomerAttachment(customer, text(source("a.pdf", "new")));
  EXPECT_EQ(readFile(victim), "untouched");
  EXPECT_EQ(result.savePath, "attachment\\customer\\" + std::to_string(customer) + "\\20250301083000_a (2).pdf");
}

// --- Deleting ---------------------------------------------------------------------------------------

TEST_F(AttachmentTest, DeleteRemovesTheRowAndTheFileButNothingOutsideTheRoot) {
  // Four rows, of which just the first names a file in the store. The others lead above the root,
  // beside it, and to a folder inside it. Each delete answers without an error and removes its
  // row, but the database file and the folder stay.
  const auto admin = signInAdmin();
  const auto project = addProject(addCustomer(admin), admin);
  writeFile(root() / "project" / "1" / "s.pdf", "s");
  const auto stored = addAttachmentRow(project, "attachment/project/1/s.pdf");
  const auto escaping = addAttachmentRow(project, "..\\velmora.db");
  const auto beside = addAttachmentRow(project, "attachment\\..\\velmora.db");
  const auto folder = addAttachmentRow(project, "attachment\\project");

  for (auto id : {stored, escaping, beside, folder}) EXPECT_EQ(errorOf([&] { svc.DeleteAttachment(id); }), "") << id;
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_attachment"), 0);
  EXPECT_FALSE(fs::exists(root() / "project" / "1" / "s.pdf"));
  EXPECT_TRUE(fs::exists(dbPath()));
  EXPECT_TRUE(fs::is_directory(root() / "project"));
  // The row went with the first delete, so a second one finds no record.
  EXPECT_EQ(errorOf([&] { svc.DeleteAttachment(stored); }), "记录不存在");
}

// --- Who may do what ----------------------------------------------------------------------------------

TEST_F(AttachmentTest, EveryOperationNeedsASignedInUser) {
  // No sign-in here, on purpose. The ids and paths name nothing that exists, so the answer also
  // shows that the session is checked before the record or the path.
  const std::string from = text(source("a.pdf", "a"));
  EXPECT_EQ(errorOf([&] { svc.UploadProjectAttachment(1, from); }), "尚未登录");
  EXPECT_EQ(errorOf([&] { svc.UploadCustomerAttachment(1, from); }), "尚未登录");
  EXPECT_EQ(errorOf([&] { svc.ListProjectAttachments(1); }), "尚未登录");
  EXPECT_EQ(errorOf([&] { svc.OpenAttachment("x"); }), "尚未登录");
  EXPECT_EQ(errorOf([&] { svc.SaveAttachmentAs("x", from); }), "尚未登录");
  EXPECT_EQ(errorOf([&] { svc.DeleteAttachment(1); }), "尚未登录");
  EXPECT_FALSE(fs::exists(root() / "project"));
  EXPECT_FALSE(fs::exists(root() / "customer"));
}

// A staff user may use what they own. An unknown id is answered with "记录不存在" and another user's
// with "没有操作权限", so the record is looked up before the right is judged.
TEST_F(AttachmentTest, StaffReachOnlyTheirOwnCustomersAndProjects) {
  const auto owner = addUser("owner");
  const auto other = addUser("other");
  const auto customer = addCustomer(owner);
  const auto project = addProject(customer, owner);
  const auto row = addAttachmentRow(project, "attachment\\project\\1\\x");
  const std::string from = text(source("a.pdf", "a"));

  signInAs(other);
  EXPECT_EQ(errorOf([&] { svc.UploadCustomerAttachment(customer, from); }), "没有操作权限");
  EXPECT_EQ(errorOf([&] { svc.UploadProjectAttachment(project, from); }), "没有操作权限");
  EXPECT_EQ(errorOf([&] { svc.ListProjectAttachments(project); }), "没有操作权限");
  EXPECT_EQ(errorOf([&] { svc.DeleteAttachment(row); }), "没有操作权限");
  EXPECT_EQ(errorOf([&] { svc.UploadCustomerAttachment(customer + 100, from); }), "记录不存在");
  EXPECT_EQ(errorOf([&] { svc.UploadProjectAttachment(project + 100, from); }), "记录不存在");
  EXPECT_EQ(errorOf([&] { svc.DeleteAttachment(row + 100); }), "记录不存在");
  EXPECT_FALSE(fs::exists(root() / "project"));
  EXPECT_FALSE(fs::exists(root() / "customer"));
  // The refused delete must leave the owner's row in place.
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_attachment"), 1);

  // The same calls by the owner succeed, so the refusals above came from the user and not from the
  // arguments.
  signInAs(owner);
  EXPECT_EQ(errorOf([&] { svc.UploadCustomerAttachment(customer, from); }), "");
  EXPECT_EQ(errorOf([&] { svc.UploadProjectAttachment(project, from); }), "");
  EXPECT_EQ(errorOf([&] { svc.ListProjectAttachments(project); }), "");
  EXPECT_EQ(errorOf([&] { svc.DeleteAttachment(row); }), "");
}

TEST_F(AttachmentTest, AnAdministratorReachesEveryProjectAndEvenARowWhoseProjectIsGone) {
  const auto staff = addUser("staff1");
  const auto project = addProject(addCustomer(staff), staff);
  const auto row = addAttachmentRow(project, "attachment\\project\\1\\x");
  // No project has this id, so there is no owner to compare the user with. An administrator may
  // still clear such a row; a staff user is refused.
  const auto orphan = addAttachmentRow(9999, "attachment\\project\\9999\\x");
  signInAdmin();
  EXPECT_EQ(errorOf([&] { svc.UploadProjectAttachment(project, text(source("a.pdf", "a"))); }), "");
  // The planted row and the one just uploaded.
  EXPECT_EQ(svc.ListProjectAttachments(project).size(), 2u);
  EXPECT_EQ(errorOf([&] { svc.DeleteAttachment(row); }), "");
  EXPECT_EQ(errorOf([&] { svc.DeleteAttachment(orphan); }), "");

  // A staff user may not delete a row whose project is gone.
  const auto another = addAttachmentRow(9999, "attachment\\project\\9999\\y");
  signInAs(staff);
  EXPECT_EQ(errorOf([&] { svc.DeleteAttachment(another); }), "没有操作权限");
}

// OpenAttachment and SaveAttachmentAs get a path and no id, so the right has to be worked out from
// the owner's folder the path names. The other user's files really exist here, so a refusal cannot
// be a mere missing file.
TEST_F(AttachmentTest, StaffReachNoStoredFileOfAnotherUsersProjectOrCustomer) {
  const auto owner = addUser("owner");
  const auto other = addUser("other");
  const auto theirCustomer = addCustomer(owner);
  const auto theirProject = addProject(theirCustomer, owner);
  const auto ownCustomer = addCustomer(other);
  const auto ownProject = addProject(ownCustomer, other);
  const std::string projectFile = "attachment\\project\\" + std::to_string(theirProject) + "\\合同.pdf";
  const std::string customerFile = "attachment\\customer\\" + std::to_string(theirCustomer) + "\\报价.pdf";
  writeFile(root() / "project" / std::to_string(theirProject) / u8("合同.pdf"), "their contract");
  writeFile(root() / "customer" / std::to_string(theirCustomer) / u8("报价.pdf"), "their quote");
  // A row of the staff user's own project whose path names the other user's file.
  const auto borrowed = addAttachmentRow(ownProject, projectFile);
  const fs::path copy = picked.path() / "copy.pdf";

  signInAs(other);
  // An id with a leading zero is illegal even though its number is that of a real project, because
  // the store does not write ids that way. Project 999 is well formed but unknown, hence "记录不存在".
  // The last three paths are not of the form KIND\ID\NAME.
  const struct {
    std::string stored;
    std::string_view answer;
  } cases[] = {
      {projectFile, "没有操作权限"},
      {customerFile, "没有操作权限"},
      {"project/" + std::to_string(theirProject) + "/合同.pdf", "没有操作权限"},  // relative to the root
      {"attachment\\project\\999\\合同.pdf", "记录不存在"},
      {"attachment\\project\\0" + std::to_string(theirProject) + "\\合同.pdf", kIllegal},  // nobody's folder
      {"attachment\\合同.pdf", kIllegal},
      {"attachment\\project\\合同.pdf", kIllegal},
      {"attachment\\other\\1\\合同.pdf", kIllegal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf([&] { svc.OpenAttachment(c.stored); }), c.answer) << c.stored;
    EXPECT_EQ(errorOf([&] { svc.SaveAttachmentAs(c.stored, text(copy)); }), c.answer) << c.stored;
  }
  // Checked after the loop: none of the refused copies may have made the target.
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(errorOf([&] { svc.DeleteAttachment(borrowed); }), "没有操作权限");
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_attachment"), 1);
  EXPECT_EQ(readFile(root() / "project" / std::to_string(theirProject) / u8("合同.pdf")), "their contract");

  // The owner, and an administrator, reach both.
  for (const auto user : {owner, std::int64_t{1}}) {
    signInAs(user);
    EXPECT_EQ(errorOf([&] { svc.SaveAttachmentAs(projectFile, text(copy)); }), "");
    EXPECT_EQ(readFile(copy), "their contract");
    EXPECT_EQ(errorOf([&] { svc.SaveAttachmentAs(customerFile, text(copy)); }), "");
    EXPECT_EQ(readFile(copy), "their quote");
  }
  (void)ownCustomer;
}

// Whoever can write into the attachment tree keeps swapping a stored file, or its whole folder,
// for a link to a file outside it while copies and deletes run: what was checked is what is read
// or removed, so no outside byte is ever copied and no outside file removed.
TEST_F(AttachmentTest, ALinkSwappedInWhileCopyingOrDeletingIsNeverFollowed) {
  const auto admin = signInAdmin();
  const auto project = addProject(addCustomer(admin), admin);
  const fs::path folder = root() / "project" / std::to_string(project);
  const fs::path stored = folder / "s.pdf";
  writeFile(stored, "inside");
  const fs::path outsideDir = picked.path() / "outside";
  writeFile(outsideDir / "s.pdf", "OUTSIDE");
  // Each link waits under a spare name beside the thing it will be exchanged with: one for the
  // file, one for the whole folder.
  const fs::path fileLink = folder / "swap";
  const fs::path folderLink = root() / "project" / "swap";
  fs::create_symlink(outsideDir / "s.pdf", fileLink);
  fs::create_symlink(outsideDir, folderLink);
  const std::string storedPath = "attachment\\project\\" + std::to_string(project) + "\\s.pdf";
  // Files to delete, each with a twin of the same name outside.
  constexpr int kDeletes = 500;
  std::vector<std::int64_t> rows;
  for (int i = 0; i < kDeletes; ++i) {
    const std::string name = "d" + std::to_string(i) + ".pdf";
    writeFile(folder / name, "inside");
    writeFile(outsideDir / name, "OUTSIDE");
    rows.push_back(addAttachmentRow(project, "attachment\\project\\" + std::to_string(project) + "\\" + name));
  }

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  // Exchanging names is atomic: at every moment the stored name is either the file or a link.
  std::thread swapper([&] {
    // Results are ignored because half of the file exchanges are expected to fail. The first round
    // swaps the file, then the folder. In the second round the folder name is the link, "swap"
    // does not exist in the outside directory, and the file exchange does nothing; the folder is
    // then swapped back. The outside file keeps its name throughout.
    while (!stop.load()) {
      ::renameat2(AT_FDCWD, stored.c_str(), AT_FDCWD, fileLink.c_str(), RENAME_EXCHANGE);
      ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, folderLink.c_str(), RENAME_EXCHANGE);
      // Counts rounds, not successful exchanges.
      swaps.fetch_add(1);
    }
  });
  const fs::path copy = picked.path() / "copy.pdf";
  long copied = 0;
  long outside = 0;
  for (int round = 0; round < 3000; ++round) {
    // A copy may fail when it meets a link, and that is accepted. The contents are read only after
    // a success, so an older copy is not judged again.
    if (errorOf([&] { svc.SaveAttachmentAs(storedPath, text(copy)); }).empty()) {
      ++copied;
      if (readFile(copy) != "inside") ++outside;
    }
  }
  // A delete must answer without an error even when the file cannot be reached at that moment; the
  // row goes and the file may stay. The swapper is still running here.
  for (const auto row : rows) EXPECT_EQ(errorOf([&] { svc.DeleteAttachment(row); }), "");
  stop = true;
  // Joined before the disk is examined, so the names no longer move.
  swapper.join();
  // The swapper may have stopped with the real folder under either name.
  const fs::path real = fs::is_symlink(folder) ? folderLink : folder;
  int outsideLeft = 0;
  int insideLeft = 0;
  for (int i = 0; i < kDeletes; ++i) {
    const std::string name = "d" + std::to_string(i) + ".pdf";
    outsideLeft += fs::exists(outsideDir / name) ? 1 : 0;
    insideLeft += fs::exists(real / name) ? 1 : 0;
  }
  std::printf("%ld swaps; %ld of 3000 copies answered, %ld with outside bytes; %d of %d deletes kept their file\n",
              swaps.load(), copied, outside, insideLeft, kDeletes);
  EXPECT_EQ(outside, 0);
  // Without a successful copy the zero above would prove nothing. In the same way, at least one
  // delete must have removed its file, while some may have kept theirs because a link was in the
  // way.
  EXPECT_GT(copied, 0);
  EXPECT_EQ(outsideLeft, kDeletes);
  EXPECT_LT(insideLeft, kDeletes);
  EXPECT_EQ(readFile(outsideDir / "s.pdf"), "OUTSIDE");
}

}  // namespace
}  // namespace velmora::service
