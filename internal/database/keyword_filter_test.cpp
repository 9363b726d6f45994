#include "database/keyword_filter.h"

#include <gtest/gtest.h>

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
// derived table gets it ASCII-folded, LIKE gets it with its wildcards as the user typed them.
TEST(KeywordFilter, ChoosesTheDerivedTableOnlyWhereItAnswersAsLikeWould) {
  struct Case {
    std::string keyword;
    bool derived;
    std::string where;
    std::vector<std::string> values;
  } cases[] = {
      {"", true, "", {}},
      {"华东AbC", true, " WHERE (velmora_contains(s.hay, ?))", {"华东abc"}},
      {"a%b", false, " WHERE (c.name LIKE ? OR c.contact_name LIKE ? OR c.phone LIKE ?)", {"%a%b%", "%a%b%", "%a%b%"}},
      {"A_1", false, " WHERE (c.name LIKE ? OR c.contact_name LIKE ? OR c.phone LIKE ?)", {"%A_1%", "%A_1%", "%A_1%"}},
      {"x\x1fy", false, " WHERE (c.name LIKE ? OR c.contact_name LIKE ? OR c.phone LIKE ?)",
       {"%x\x1fy%", "%x\x1fy%", "%x\x1fy%"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    const KeywordFilter match(kCustomerKeyword, c.keyword);
    Conditions where;
    match.addMatch(where);
    EXPECT_EQ(match.onDerivedTable(), c.derived);
    EXPECT_EQ(where.where(), c.where);
    EXPECT_EQ(texts(where), c.values);
    EXPECT_EQ(match.column("owner_user_id"), c.derived ? "s.owner_user_id" : "c.owner_user_id");
  }
}

TEST(KeywordFilter, AProjectOnTheSummaryNeedsItsCustomerAndTheIdsComeNewestFirst) {
  const KeywordFilter summary(kProjectKeyword, "Ab");
  Conditions where;
  summary.addMatch(where);
  EXPECT_EQ(where.where(),
            " WHERE (s.customer_name IS NOT NULL) AND (velmora_contains(s.hay, ?) OR velmora_contains(s.customer_name, ?))");
  EXPECT_EQ(texts(where), (std::vector<std::string>{"ab", "ab"}));
  EXPECT_EQ(summary.newestIds(where, " JOIN project p ON p.id = s.id"),
            "SELECT s.id FROM project_summary s JOIN project p ON p.id = s.id" + where.where() + " ORDER BY s.id DESC");

  const KeywordFilter ledger(kProjectKeyword, "5%");
  Conditions plain;
  ledger.addMatch(plain);
  EXPECT_EQ(plain.where(), " WHERE (p.project_name LIKE ? OR p.contract_no LIKE ? OR c.name LIKE ?)");
  EXPECT_EQ(ledger.count(plain), "SELECT COUNT(*) FROM project p JOIN customer c ON c.id = p.customer_id" + plain.where());
}

}  // namespace
}  // namespace velmora::database
