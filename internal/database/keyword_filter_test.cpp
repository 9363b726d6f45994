#include "database/keyword_filter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora::database {
namespace {

std::vector<std::string> texts(const Conditions& where) {
  std::vector<std::string> out;
  for (const auto& value : where.values()) {
    out.push_back(std::holds_alternative<std::string>(value) ? std::get<std::string>(value)
                                                             : std::to_string(std::get<std::int64_t>(value)));
  }
  return out;
}

// A keyword goes to the derived table unless it holds a LIKE wildcard or the separator; the
// derived table gets it ASCII-folded, LIKE gets it with its wildcards as the user typed them. A
// keyword of three characters or more is a phrase for the trigram index, with the reach in the
// same query, unless the index is set aside or holds a text with NUL (then LIKE on the ledger).
TEST(KeywordFilter, ChoosesThePlaceThatAnswersAsLikeWould) {
  const std::string index = " WHERE (x.customer_search_fts MATCH ?)";
  const std::string like = "(c.name LIKE ? OR c.contact_name LIKE ? OR c.phone LIKE ?)";
  const KeywordReach everyone{};
  const KeywordReach liveOfStaff{true, 7};
  struct Case {
    std::string keyword;
    KeywordReach reach;
    bool setAside;
    bool holdsNul;
    bool derived;
    bool indexed;
    std::string where;
    std::vector<std::string> values;
  } cases[] = {
      {"", everyone, false, false, true, false, "", {}},
      {"", liveOfStaff, false, false, true, false, " WHERE (s.is_delete = 0) AND (s.owner_user_id = ?)", {"7"}},
      {"华东AbC", everyone, false, false, true, true, index, {"{hay} : \"华东abc\""}},
      {"华东AbC", liveOfStaff, false, false, true, true, index,
       {"({hay} : \"华东abc\" AND tags : \"u7.\") NOT tags : \"void\""}},
      {"华东AbC", {true, {}}, false, false, true, true, index, {"{hay} : \"华东abc\" NOT tags : \"void\""}},
      {"q\"uo", everyone, false, false, true, true, index, {"{hay} : \"q\"\"uo\""}},
      {"华东AbC", liveOfStaff, true, false, true, false,
       " WHERE (s.is_delete = 0) AND (s.owner_user_id = ?) AND (velmora_contains(s.hay, ?))", {"7", "华东abc"}},
      {"华东AbC", liveOfStaff, false, true, false, false,
       " WHERE (c.is_delete = 0) AND (c.owner_user_id = ?) AND " + like, {"7", "%华东AbC%", "%华东AbC%", "%华东AbC%"}},
      {"Ab", everyone, false, false, true, false, " WHERE (velmora_contains(s.hay, ?))", {"ab"}},
      {"Ä东", everyone, false, false, true, false, " WHERE (velmora_contains(s.hay, ?))", {"Ä东"}},
      {"a%b", everyone, false, false, false, false, " WHERE " + like, {"%a%b%", "%a%b%", "%a%b%"}},
      {"A_1", everyone, false, false, false, false, " WHERE " + like, {"%A_1%", "%A_1%", "%A_1%"}},
      {"x\x1fyz", everyone, false, false, false, false, " WHERE " + like, {"%x\x1fyz%", "%x\x1fyz%", "%x\x1fyz%"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword + (c.setAside ? " (index set aside)" : "") + (c.holdsNul ? " (NUL)" : ""));
    std::optional<TrigramIndexSetAside> aside;
    if (c.setAside) aside.emplace();
    IndexFindings findings;
    findings.holdsNul = c.holdsNul;
    const KeywordFilter match(kCustomerKeyword, c.keyword, c.reach, findings);
    Conditions where;
    match.addMatch(where);
    EXPECT_EQ(match.onDerivedTable(), c.derived);
    EXPECT_EQ(match.throughIndex(), c.indexed);
    EXPECT_EQ(where.where(), c.where);
    EXPECT_EQ(texts(where), c.values);
    EXPECT_EQ(match.column("owner_user_id"), c.derived ? "s.owner_user_id" : "c.owner_user_id");
    const std::string from = c.indexed   ? " FROM customer_search_fts x"
                             : c.derived ? " FROM customer_search s"
                                         : " FROM customer c";
    const std::string id = c.indexed ? "x.rowid" : match.column("id");
    EXPECT_EQ(match.count(where), "SELECT COUNT(*)" + from + where.where());
    EXPECT_EQ(match.newestIds(where), "SELECT " + id + from + where.where() + " ORDER BY " + id + " DESC");
  }
}

// A keyword of two characters asks for any piece that begins with it, as the index's vocabulary
// lists them; with none, a word no row holds; without the list (too many pieces), every row is
// tested; with a text holding NUL in the index, LIKE on the ledger.
TEST(KeywordFilter, TwoCharactersAskForThePiecesThatBeginWithThem) {
  struct Case {
    std::string keyword;
    bool holdsNul;
    bool listed;  // the pieces were read
    std::vector<std::string> pieces;
    bool indexed;
    bool derived;
    std::vector<std::string> values;
  } cases[] = {
      {"Ab", false, true, {"abc", "ab\x1f", "ab\""}, true, true,
       {"{hay} : (\"abc\" OR \"ab\x1f\" OR \"ab\"\"\") NOT tags : \"void\""}},
      {"华东", false, true, {}, true, true, {"tags : \"none\" NOT tags : \"void\""}},
      {"华东", false, false, {}, false, true, {"华东"}},
      {"华东", true, false, {}, false, false, {"%华东%", "%华东%", "%华东%"}},
      {"华", false, true, {"华东x"}, false, true, {"华"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    IndexFindings findings;
    findings.holdsNul = c.holdsNul;
    if (c.listed) findings.piecesBeginningWithKeyword = c.pieces;
    const KeywordFilter match(kCustomerKeyword, c.keyword, {true, {}}, findings);
    Conditions where;
    match.addMatch(where);
    EXPECT_EQ(match.throughIndex(), c.indexed);
    EXPECT_EQ(match.onDerivedTable(), c.derived);
    EXPECT_EQ(texts(where), c.values);
  }
}

// Through the index, a condition only the rows hold (a type, a status) joins the derived table's
// rows; the ids still come in the index's order.
TEST(KeywordFilter, AConditionOnTheRowsJoinsThemToTheIndex) {
  const KeywordFilter match(kCustomerKeyword, "有限公司", {true, {}}, {});
  Conditions where;
  match.addMatch(where);
  where.add(match.column("type") + " = ?", std::string("工程客户"));
  const std::string joined = " FROM customer_search_fts x JOIN customer_search s ON s.id = x.rowid";
  EXPECT_EQ(where.where(), " WHERE (x.customer_search_fts MATCH ?) AND (s.type = ?)");
  EXPECT_EQ(match.count(where), "SELECT COUNT(*)" + joined + where.where());
  EXPECT_EQ(match.newestIds(where), "SELECT x.rowid" + joined + where.where() + " ORDER BY x.rowid DESC");

  const KeywordFilter project(kProjectKeyword, "ABCD", {}, {});
  Conditions alone;
  project.addMatch(alone);
  EXPECT_EQ(texts(alone), (std::vector<std::string>{"{hay customer_name} : \"abcd\""}));
  EXPECT_EQ(project.newestIds(alone, " JOIN project p ON p.id = s.id"),
            "SELECT x.rowid FROM project_summary_fts x JOIN project_summary s ON s.id = x.rowid JOIN project p ON "
            "p.id = s.id" + alone.where() + " ORDER BY x.rowid DESC");
}

TEST(KeywordFilter, AProjectOnTheSummaryNeedsItsCustomerAndTheIdsComeNewestFirst) {
  const KeywordFilter summary(kProjectKeyword, "Ab", {}, {});
  Conditions where;
  summary.addMatch(where);
  EXPECT_EQ(where.where(),
            " WHERE (s.customer_name IS NOT NULL) AND (velmora_contains(s.hay, ?) OR velmora_contains(s.customer_name, ?))");
  EXPECT_EQ(texts(where), (std::vector<std::string>{"ab", "ab"}));
  EXPECT_FALSE(summary.throughIndex());
  EXPECT_EQ(summary.newestIds(where, " JOIN project p ON p.id = s.id"),
            "SELECT s.id FROM project_summary s JOIN project p ON p.id = s.id" + where.where() + " ORDER BY s.id DESC");

  const KeywordFilter ledger(kProjectKeyword, "5%", {true, 3}, {});
  Conditions plain;
  ledger.addMatch(plain);
  EXPECT_EQ(plain.where(), " WHERE (p.is_delete = 0) AND (p.owner_user_id = ?) AND (p.project_name LIKE ? OR "
                           "p.contract_no LIKE ? OR c.name LIKE ?)");
  EXPECT_EQ(ledger.count(plain), "SELECT COUNT(*) FROM project p JOIN customer c ON c.id = p.customer_id" + plain.where());
}

}  // namespace
}  // namespace velmora::database
