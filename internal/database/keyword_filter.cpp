#include "database/keyword_filter.h"

#include <atomic>

#include "database/customer_search.h"
#include "database/search_index.h"
#include "database/sql.h"
#include "database/trigram_query.h"

namespace velmora::database {
namespace {

std::atomic<bool> gIndexSetAside{false};

// A wildcard or the separator in the keyword: the joined column would answer otherwise than LIKE.
bool searchableInJoinedText(std::string_view keyword) {
  constexpr char kUnjoinable[] = {'%', '_', kSearchSeparator};
  return keyword.find_first_of(std::string_view(kUnjoinable, sizeof kUnjoinable)) == std::string_view::npos;
}

// The keyword as the derived tables hold text: ASCII letters lower-cased, as SQLite's lower() and
// its LIKE fold them; every other character as it is.
std::string foldAsciiCase(std::string_view keyword) {
  std::string out(keyword);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// "tags : \"u12.\"": a phrase of the flags column.
std::string flag(std::string_view word) { return "tags : \"" + std::string(word) + "\""; }

}  // namespace

KeywordFilter KeywordFilter::on(ConnectionLock& conn, const KeywordSources& sources, std::string_view keyword,
                                KeywordReach reach) {
  KeywordFilter filter(sources, keyword, reach, false);
  if (!filter.throughIndex()) return filter;
  Statement probe(conn, sources.derived.indexHoldsNul);
  if (probe.step() && probe.columnInt(0) != 0) return KeywordFilter(sources, keyword, reach, true);
  return filter;
}

KeywordFilter::KeywordFilter(const KeywordSources& sources, std::string_view keyword, KeywordReach reach,
                             bool indexHoldsNul)
    : sources_(sources), keyword_(keyword), reach_(reach), derived_(keyword.empty() || searchableInJoinedText(keyword)) {
  if (!derived_ || keyword_.empty() || sources_.derived.indexMatch.empty() || gIndexSetAside) return;
  auto phrase = trigramPhrase(foldAsciiCase(keyword_));
  if (!phrase) return;
  if (indexHoldsNul) {
    derived_ = false;
    return;
  }
  std::string query = std::string(sources_.derived.indexTexts) + " : " + *phrase;
  if (reach_.owner) query = "(" + query + " AND " + flag(ownerFlag(*reach_.owner)) + ")";
  if (reach_.liveOnly) query += " NOT " + flag(kVoidedFlag);
  indexQuery_ = std::move(query);
}

std::string KeywordFilter::column(std::string_view name) const {
  std::string out(source().alias);
  out += '.';
  out += name;
  return out;
}

void KeywordFilter::addMatch(Conditions& where) const {
  if (indexQuery_) {
    // The reach is in the query; the index holds no row the ledger's joins leave out.
    where.add(sources_.derived.indexMatch, *indexQuery_);
    return;
  }
  if (reach_.liveOnly) where.add(column("is_delete") + " = 0");
  if (reach_.owner) where.add(column("owner_user_id") + " = ?", *reach_.owner);
  if (derived_ && !sources_.derivedCondition.empty()) where.add(sources_.derivedCondition);
  if (keyword_.empty()) return;
  const std::string value = derived_ ? foldAsciiCase(keyword_) : "%" + keyword_ + "%";
  std::string sql;
  int texts = 0;
  for (const std::string_view text : source().texts) {
    if (text.empty()) continue;
    if (!sql.empty()) sql += " OR ";
    if (derived_) {
      sql += "velmora_contains(";
      sql += text;
      sql += ", ?)";
    } else {
      sql += text;
      sql += " LIKE ?";
    }
    ++texts;
  }
  where.addRepeated(sql, value, texts);
}

std::string KeywordFilter::from(const Conditions& where, std::string_view joins) const {
  if (!indexQuery_) return std::string(source().from) + std::string(joins);
  // addMatch's one condition and nothing else: no row needs reading.
  if (joins.empty() && where.where() == " WHERE (" + std::string(sources_.derived.indexMatch) + ")") {
    return std::string(sources_.derived.indexFrom);
  }
  return std::string(sources_.derived.indexedFrom) + std::string(joins);
}

std::string KeywordFilter::newestIds(const Conditions& where, std::string_view joins) const {
  // x.rowid is s.id; ordered by it the index hands its rows over newest first, without a sort.
  if (indexQuery_) return "SELECT x.rowid" + from(where, joins) + where.where() + " ORDER BY x.rowid DESC";
  const std::string id = column("id");
  return "SELECT " + id + from(where, joins) + where.where() + " ORDER BY " + id + " DESC";
}

std::string KeywordFilter::count(const Conditions& where, std::string_view joins) const {
  return "SELECT COUNT(*)" + from(where, joins) + where.where();
}

TrigramIndexSetAside::TrigramIndexSetAside() { gIndexSetAside = true; }
TrigramIndexSetAside::~TrigramIndexSetAside() { gIndexSetAside = false; }

}  // namespace velmora::database
