#include "database/keyword_filter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora::database {
namespace {

std::vector<std::string> texts(const Conditions& where) {
  std::vector<std::string> out;
  for (const auto& value : where.values()) out.push_back(std::get<std::string>(value));
  return out;
}

// A keyword goes to the derived table unless it holds a LIKE wildcard or the separator; the
// derived table gets it ASCII-folded, LIKE gets it with its wildcards as the user typed them. On
// the derived table a keyword of three characters or more first takes its candidates from the
// trigram index, unless the index is set aside.
TEST(KeywordFilter, ChoosesTheDerivedTableOnlyWhereItAnswersAsLikeWould) {
  const std::string candidates = "(x.customer_search_fts MATCH ?)";
  const std::string like = " WHERE (c.name LIKE ? OR c.contact_name LIKE ? OR c.phone LIKE ?)";
  struct Case {
    std::string keyword;
    bool setAside;
    bool derived;
    bool indexed;
    std::string where;
    std::vector<std::string> values;
  } cases[] = {
      {"", false, true, false, "", {}},
      {"华东AbC", false, true, true, " WHERE " + candidates + " AND (velmora_contains(s.hay, ?))",
       {"\"华东a\" AND \"东ab\" AND \"abc\"", "华东abc"}},
      {"华东AbC", true, true, false, " WHERE (velmora_contains(s.hay, ?))", {"华东abc"}},
      {"Ab", false, true, false, " WHERE (velmora_contains(s.hay, ?))", {"ab"}},
      {"Ä东", false, true, false, " WHERE (velmora_contains(s.hay, ?))", {"Ä东"}},
      {"a%b", false, false, false, like, {"%a%b%", "%a%b%", "%a%b%"}},
      {"A_1", false, false, false, like, {"%A_1%", "%A_1%", "%A_1%"}},
      {"x\x1fy", false, false, false, like, {"%x\x1fy%", "%x\x1fy%", "%x\x1fy%"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword + (c.setAside ? " (index set aside)" : ""));
    std::optional<TrigramIndexSetAside> aside;
    if (c.setAside) aside.emplace();
    const KeywordFilter match(kCustomerKeyword, c.keyword);
    Conditions where;
    match.addMatch(where);
    EXPECT_EQ(match.onDerivedTable(), c.derived);
    EXPECT_EQ(match.throughIndex(), c.indexed);
    EXPECT_EQ(where.where(), c.where);
    EXPECT_EQ(texts(where), c.values);
    EXPECT_EQ(match.column("owner_user_id"), c.derived ? "s.owner_user_id" : "c.owner_user_id");
    const std::string from = c.indexed   ? " FROM customer_search_fts x JOIN customer_search s ON s.id = x.rowid"
                             : c.derived ? " FROM customer_search s"
                                         : " FROM customer c";
    EXPECT_EQ(match.count(where), "SELECT COUNT(*)" + from + where.where());
    EXPECT_EQ(match.newestIds(where), "SELECT " + match.column("id") + from + where.where() + " ORDER BY " +
                                          (c.indexed ? "x.rowid" : match.column("id")) + " DESC");
  }
}

TEST(KeywordFilter, AProjectOnTheSummaryNeedsItsCustomerAndTheIdsComeNewestFirst) {
  const KeywordFilter summary(kProjectKeyword, "Ab");
  Conditions where;
  summary.addMatch(where);
  EXPECT_EQ(where.where(),
            " WHERE (s.customer_name IS NOT NULL) AND (velmora_contains(s.hay, ?) OR velmora_contains(s.customer_name, ?))");
  EXPECT_EQ(texts(where), (std::vector<std::string>{"ab", "ab"}));
  EXPECT_FALSE(summary.throughIndex());
  EXPECT_EQ(summary.newestIds(where, " JOIN project p ON p.id = s.id"),
            "SELECT s.id FROM project_summary s JOIN project p ON p.id = s.id" + where.where() + " ORDER BY s.id DESC");

  const KeywordFilter indexed(kProjectKeyword, "ABCD");
  Conditions candidates;
  indexed.addMatch(candidates);
  EXPECT_EQ(candidates.where(),
            " WHERE (s.customer_name IS NOT NULL) AND (x.project_summary_fts MATCH ?) AND (velmora_contains(s.hay, ?) OR "
            "velmora_contains(s.customer_name, ?))");
  EXPECT_EQ(texts(candidates), (std::vector<std::string>{"\"abc\" AND \"bcd\"", "abcd", "abcd"}));
  EXPECT_EQ(indexed.count(candidates),
            "SELECT COUNT(*) FROM project_summary_fts x JOIN project_summary s ON s.id = x.rowid" + candidates.where());

  const KeywordFilter ledger(kProjectKeyword, "5%");
  Conditions plain;
  ledger.addMatch(plain);
  EXPECT_EQ(plain.where(), " WHERE (p.project_name LIKE ? OR p.contract_no LIKE ? OR c.name LIKE ?)");
  EXPECT_EQ(ledger.count(plain), "SELECT COUNT(*) FROM project p JOIN customer c ON c.id = p.customer_id" + plain.where());
}

}  // namespace
}  // namespace velmora::database
