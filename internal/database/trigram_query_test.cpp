#include "database/trigram_query.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora::database {
namespace {

// The keyword as one quoted phrase; nothing for what the index cannot answer.
TEST(TrigramPhrase, QuotesTheKeywordOrAsksNothing) {
  const std::optional<std::string> none;
  const struct Case {
    std::string keyword;
    std::optional<std::string> query;
  } cases[] = {
      {"abc", "\"abc\""},
      {"abcd", "\"abcd\""},
      {"aaaaa", "\"aaaaa\""},
      {"有限公司", "\"有限公司\""},
      {"1380013", "\"1380013\""},
      {"\"\"\"", "\"\"\"\"\"\"\"\""},
      {"a\xef\xbf\xbe" "b", "\"a\xef\xbf\xbe" "b\""},  // U+FFFE, which the index reads as LIKE does
      {"ÄÉä", "\"ÄÉä\""},
      {"😀ab", "\"😀ab\""},
      {"a b", "\"a b\""},
      {"a\"b", "\"a\"\"b\""},
      {"", none},
      {"ab", none},
      {"华东", none},
      {"ab\xe5\x8d", none},             // cut in the middle of a character
      {std::string("ab\0c", 4), none},  // NUL
      {"\xc0\xaf" "ab", none},           // overlong form of '/'
      {"\xed\xa0\x80" "ab", none},       // a surrogate
      {"\xf4\x90\x80\x80" "ab", none},   // above U+10FFFF
      {"\xffxyz", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    EXPECT_EQ(trigramPhrase(c.keyword), c.query);
  }
}

}  // namespace
}  // namespace velmora::database
