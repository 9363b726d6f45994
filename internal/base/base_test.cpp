/*
 * Checks stored and RFC 3339 times, the text helpers, error wrapping and the installation settings
 * loader. The table-driven tests put each input in a SCOPED_TRACE, so a failure names its case.
 * The settings tests share a fixture that writes installation.json into a temporary directory and
 * loads it afresh on each call, which lets one test go through several file contents. They look at
 * the returned value or the error text and leave the process-wide settings alone.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/error.h"
#include "base/installation_settings.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "testing/error_of.h"
#include "testing/temp_dir.h"

namespace velmora {
namespace {

TEST(StoredTime, ReadsEveryFormAndRefusesTheRest) {
  struct Case {
    const char* text;
    const char* rfc3339;  // nullptr: fits no form
  };
  const Case cases[] = {
      {"2025-03-01 08:30:00", "2025-03-01T08:30:00Z"},          // what CURRENT_TIMESTAMP writes
      {"2025-03-01 08:30:00Z", "2025-03-01T08:30:00Z"},         // one trailing Z is dropped
      {"2025-03-01 08:30:00+08:00", "2025-03-01T00:30:00Z"},    // form 1: offset
      {"2025-03-01T08:30:00-01:30", "2025-03-01T10:00:00Z"},    // form 2
      {"2025-03-01T08:30:00.250", "2025-03-01T08:30:00.25Z"},   // form 4 with a fraction
      {"2025-03-01 08:30:00.123456789+00:00", "2025-03-01T08:30:00.123456Z"},
      {"2025-03-01 08:30", "2025-03-01T08:30:00Z"},             // form 5
      {"2025-03-01T23:59", "2025-03-01T23:59:00Z"},             // form 6
      {"2025-03-01", "2025-03-01T00:00:00Z"},                   // form 7
      {"2025-03-01ZZ", nullptr},
      {"2025-03-01 8:30:00", nullptr},
      {"2025/03/01", nullptr},
      {"2025-02-30", nullptr},
      {"2025-03-01 24:00:00", nullptr},
      {"2025-03-01 08:30:00 +08:00", nullptr},
      {"yesterday", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = parseStoredTime(c.text);
    if (c.rfc3339 == nullptr) {
      EXPECT_FALSE(t.has_value());
    } else {
      // ASSERT rather than EXPECT, since the next line dereferences the optional.
      ASSERT_TRUE(t.has_value());
      EXPECT_EQ(formatRfc3339(*t), c.rfc3339);
    }
  }
}

// Stricter than parseStoredTime: a space in place of the T, or a missing offset, is accepted there
// and refused here. Year 1 pins the low end of the range.
TEST(Rfc3339, ParsesWhatTheBridgeAcceptsAndRoundTrips) {
  EXPECT_EQ(formatRfc3339(*parseRfc3339("2025-03-01T16:30:00+08:00")), "2025-03-01T08:30:00Z");
  EXPECT_EQ(formatRfc3339(*parseRfc3339("0001-01-01T00:00:00Z")), "0001-01-01T00:00:00Z");
  EXPECT_FALSE(parseRfc3339("2025-03-01 08:30:00Z"));
  EXPECT_FALSE(parseRfc3339("2025-03-01T08:30:00"));
  EXPECT_FALSE(parseRfc3339("tomorrow"));
}

// U+3000 and U+00A0 take several bytes in UTF-8, so trimming has to work on code points, and the
// space inside the name must survive. The counted text is three Chinese characters and two
// letters: 5 code points in 11 bytes.
TEST(Text, TrimsUnicodeWhiteSpaceAndCountsCodePoints) {
  EXPECT_EQ(trimWhiteSpace("\u3000\t 客户 A\u00a0\n"), "客户 A");
  EXPECT_EQ(trimWhiteSpace("\u3000 \u3000"), "");
  EXPECT_EQ(trimWhiteSpace("\u200b零宽\u200b"), "\u200b零宽\u200b");  // zero-width space is not White_Space
  EXPECT_EQ(codePointCount("墨衡簿ab"), 5u);
  EXPECT_TRUE(equalsIgnoringCase("defaultDir", "DEFAULTDIR"));
  EXPECT_FALSE(equalsIgnoringCase("title", "titles"));
}

TEST(Error, WrapsWithPrefixColonAndCause) {
  EXPECT_EQ(Error::wrap("保存密码失败", "disk I/O error").text(), "保存密码失败: disk I/O error");
}

// No file exists until a test calls write, so a load() before that exercises the missing-file
// path.
class InstallationSettingsTest : public ::testing::Test {
 protected:
  void write(const std::string& content) {
    // Opening truncates the old content, and the temporary stream closes at the end of the
    // statement, so a following load() reads the complete new text.
    std::ofstream(dir.file("installation.json"), std::ios::binary) << content;
  }
  InstallationSettings load() { return loadInstallationSettings(dir.file("installation.json")); }
  velmora::testing::TempDir dir;
};

TEST_F(InstallationSettingsTest, MissingFileKeyOrEmptyValueGiveTheDefaults) {
  // The first two checks spell the defaults out, so changing a built-in value fails here; the
  // later ones compare with this object.
  const InstallationSettings defaults;
  EXPECT_EQ(load().initialAdminPassword, "tulip4Rx");
  EXPECT_EQ(load().backupPassphrase, "plumvine_archive_seal_v9x4qz");

  write(R"({"initialAdminPassword": ""})");
  EXPECT_EQ(load().initialAdminPassword, defaults.initialAdminPassword);
  EXPECT_EQ(load().backupPassphrase, defaults.backupPassphrase);

  write("\xEF\xBB\xBF{\"backupPassphrase\": \"我们自己的口令\"}");  // Notepad writes a BOM
  EXPECT_EQ(load().backupPassphrase, "我们自己的口令");
  EXPECT_EQ(load().initialAdminPassword, defaults.initialAdminPassword);
}

// The marker word stands where a secret would. Each message has to name the file, so the user can
// find it, without containing the marker.
TEST_F(InstallationSettingsTest, BrokenFileOrNonTextValueIsAnErrorThatQuotesNoSecret) {
  const char* broken[] = {
      R"({"backupPassphrase": "s3cret-words" )",
      R"(["s3cret-words"])",
      R"({"backupPassphrase": 12345})",
      R"({"initialAdminPassword": null})",
      R"({"initialAdminPassword": ["s3cret-words"]})",
  };
  for (const char* content : broken) {
    SCOPED_TRACE(content);
    write(content);
    try {
      load();
      // Records a failure without leaving the loop, so the remaining contents are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.text().find("s3cret"), std::string::npos) << e.text();
      EXPECT_NE(e.text().find("installation.json"), std::string::npos) << e.text();
    }
  }
  // The last case left a file at this path, which has to go before a directory can take its name.
  // A directory exists but is no regular file, so it must raise an error and not pass for a
  // missing file.
  std::filesystem::remove(dir.file("installation.json"));
  std::filesystem::create_directory(dir.file("installation.json"));
  EXPECT_THROW(load(), Error);
}

TEST_F(InstallationSettingsTest, UnknownKeyStopsTheStartNamingItAndTheKnownOnes) {
  // The key is named, its value is not (it may be the secret meant for the misspelt key).
  const struct {
    const char* content;
    const char* key;
  } cases[] = {
      {R"({"backupPasphrase": "s3cret-words"})", "backupPasphrase"},
      {R"({"backupPassphrase": "s3cret-words", "BackupPassphrase": "s3cret-words"})", "BackupPassphrase"},
      {R"({"initialAdminPassword": "", "other": 5})", "other"},
      {R"({"backupPassphrase ": "s3cret-words"})", "backupPassphrase "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    write(c.content);
    try {
      load();
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), "安装设置文件 " + dir.file("installation.json") + " 中有未知的设置项 " + c.key +
                              "，可用的设置项只有 initialAdminPassword、backupPassphrase 和 signInThrottle");
    }
  }
}

// An object that names some limits leaves the others at their defaults. The initialisers follow
// the field order of SignInLimits, so {0, 30, 3, 20, 1440} changes the first, third and fifth.
TEST_F(InstallationSettingsTest, TheSignInLimitsAreWholeNumbersInTheirRangesWithDefaults) {
  const SignInLimits defaults;
  EXPECT_EQ(load().signInThrottle, defaults);
  EXPECT_EQ(defaults, (SignInLimits{1, 30, 5, 20, 15}));

  write(R"({"signInThrottle": {"delaySeconds": 0, "accountLockFailures": 3, "lockMinutes": 1440}})");
  EXPECT_EQ(load().signInThrottle, (SignInLimits{0, 30, 3, 20, 1440}));
  write(R"({"signInThrottle": {"longestDelaySeconds": 600, "addressLockFailures": 10000}})");
  EXPECT_EQ(load().signInThrottle, (SignInLimits{1, 600, 5, 10000, 15}));
  write(R"({"signInThrottle": {}})");
  EXPECT_EQ(load().signInThrottle, defaults);

  // Ends where the range, object and unknown-key messages part, so each case adds just its own
  // remainder.
  const std::string file = "安装设置文件 " + dir.file("installation.json") + " 中";
  const struct {
    const char* content;
    std::string error;
  } refused[] = {
      {R"({"signInThrottle": 5})", file + "的 signInThrottle 应为 JSON 对象"},
      {R"({"signInThrottle": {"delaySeconds": -1}})", file + "的 signInThrottle.delaySeconds 应为 0 到 60 之间的整数"},
      {R"({"signInThrottle": {"delaySeconds": 61}})", file + "的 signInThrottle.delaySeconds 应为 0 到 60 之间的整数"},
      {R"({"signInThrottle": {"delaySeconds": 1.5}})", file + "的 signInThrottle.delaySeconds 应为 0 到 60 之间的整数"},
      {R"({"signInThrottle": {"lockMinutes": "15"}})", file + "的 signInThrottle.lockMinutes 应为 1 到 1440 之间的整数"},
      {R"({"signInThrottle": {"lockMinutes": 0}})", file + "的 signInThrottle.lockMinutes 应为 1 到 1440 之间的整数"},
      {R"({"signInThrottle": {"accountLockFailures": true}})",
       file + "的 signInThrottle.accountLockFailures 应为 1 到 1000 之间的整数"},
      {R"({"signInThrottle": {"addressLockFailures": 99999999999999999999}})",
       file + "的 signInThrottle.addressLockFailures 应为 1 到 10000 之间的整数"},
      {R"({"signInThrottle": {"lockMinute": 5}})",
       file + "有未知的设置项 signInThrottle.lockMinute，可用的设置项只有 delaySeconds、longestDelaySeconds、"
              "accountLockFailures、addressLockFailures 和 lockMinutes"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.content);
    write(c.content);
    EXPECT_EQ(velmora::testing::errorOf([&] { load(); }), c.error);
  }
}

}  // namespace
}  // namespace velmora
