/*
 * Pins down how text sent by a browser is read: an upload's file name is reduced to a usable one,
 * and the session cookie is picked out of the Cookie headers. Both are tables of input and
 * expected answer, where an empty name means refused. The last test fixes the exact text of the
 * cookie sent back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cookies.h"
#include "upload_name.h"

namespace velmora::server {
namespace {

TEST(UploadName, KeepsTheLastPartAndDropsWhatCannotBeAName) {
  std::string chinese;
  // Each of these characters takes three bytes in UTF-8, so 130 of them exceed the limit of 120
  // code points. With ".xlsx" using 5, the stem keeps 115.
  for (int i = 0; i < 130; ++i) chinese += "报";
  std::string kept;
  for (int i = 0; i < 115; ++i) kept += "报";
  struct Case {
    std::string name;
    std::string safe;
  } cases[] = {
      {"报价单.pdf", "报价单.pdf"},
      {"C:\\Users\\张三\\Desktop\\合同.docx", "合同.docx"},
      {"../../etc/passwd", "passwd"},
      {"a/b/", ""},
      {"", ""},
      {".", ""},
      {"..", ""},
      {" .隐藏. ", "隐藏"},
      {"a\x01" "b\x7f" "c.txt", "abc.txt"},
      {"a\xc2\x85" "b.txt", "ab.txt"},      // a C1 control
      {"bad\xff.txt", ""},                   // not UTF-8
      {"over\xc0\xaf.txt", ""},              // an overlong "/"
      {"sur\xed\xa0\x80.txt", ""},           // a surrogate
      {chinese + ".xlsx", kept + ".xlsx"},   // cut to 120 code points, the extension kept
      {chinese, chinese.substr(0, 120 * 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(safeUploadName(c.name), c.safe);
  }
}

TEST(Cookies, FindsTheNamedCookieAmongOthers) {
  struct Case {
    std::vector<std::string_view> headers;
    // No value and an empty value differ: "velmora_session" without "=" gives nullopt,
    // "velmora_session=" gives "".
    std::optional<std::string> value;
  } cases[] = {
      {{"velmora_session=abc"}, "abc"},
      {{"a=1; velmora_session=abc; b=2"}, "abc"},
      {{"a=1", "velmora_session=second"}, "second"},
      {{" velmora_session = spaced ; x=y"}, "spaced"},
      {{"velmora_session=\"quoted\""}, "quoted"},
      {{"xvelmora_session=abc; velmora_sessionx=def"}, std::nullopt},
      {{"velmora_session"}, std::nullopt},
      {{"velmora_session=first; velmora_session=second"}, "first"},
      {{"velmora_session="}, ""},
      {{";;;=;"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The row without headers has no front() to show, so it gets a label instead.
    SCOPED_TRACE(c.headers.empty() ? std::string("(none)") : std::string(c.headers.front()));
    EXPECT_EQ(cookieValue(c.headers, kSessionCookie), c.value);
  }
}

TEST(Cookies, TheSessionCookieCarriesEveryFlag) {
  EXPECT_EQ(sessionCookie("t0k"), "velmora_session=t0k; HttpOnly; Secure; SameSite=Strict; Path=/");
}

}  // namespace
}  // namespace velmora::server
