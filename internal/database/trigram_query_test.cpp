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

// Two well-formed characters as the index spells them; nothing for any other keyword.
TEST(TwoCharacterPrefix, SpellsTwoCharactersAsTheIndexDoesOrAsksNothing) {
  const std::optional<std::string> none;
  const struct Case {
    std::string keyword;
    std::optional<std::string> prefix;
  } cases[] = {
      {"ab", "ab"},
      {"华东", "华东"},
      {"a\"", "a\""},
      {"😀a", "😀a"},
      {"\xEF\xBF\xBE" "a", "\xEF\xBF\xBD" "a"},  // U+FFFE
      {"a\xEF\xBF\xBF", "a\xEF\xBF\xBD"},        // U+FFFF
      {"", none},
      {"a", none},
      {"abc", none},
      {"有限公司", none},
      {std::string("a\0", 2), none},
      {"a\xe5\x8d", none},
      {"\xc0\xaf" "a", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    EXPECT_EQ(twoCharacterPrefix(c.keyword), c.prefix);
  }
  EXPECT_EQ(quotedForQuery("a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace velmora::database
