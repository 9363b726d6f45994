#include "database/keyword_filter.h"

#include <atomic>

#include "database/customer_search.h"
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

}  // namespace

KeywordFilter::KeywordFilter(const KeywordSources& sources, std::string_view keyword)
    : sources_(sources), keyword_(keyword), derived_(keyword.empty() || searchableInJoinedText(keyword)) {
  if (derived_ && !keyword_.empty() && !sources_.derived.indexMatch.empty() && !gIndexSetAside) {
    indexQuery_ = trigramQuery(foldAsciiCase(keyword_));
  }
}

std::string KeywordFilter::column(std::string_view name) const {
  std::string out(source().alias);
  out += '.';
  out += name;
  return out;
}

void KeywordFilter::addMatch(Conditions& where) const {
  if (derived_ && !sources_.derivedCondition.empty()) where.add(sources_.derivedCondition);
  if (keyword_.empty()) return;
  if (indexQuery_) where.add(sources_.derived.indexMatch, *indexQuery_);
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

std::string KeywordFilter::newestIds(const Conditions& where, std::string_view joins) const {
  const std::string id = column("id");
  // x.rowid is s.id; ordered by it the index hands its rows over newest first, without a sort.
  return "SELECT " + id + std::string(from()) + std::string(joins) + where.where() + " ORDER BY " +
         (indexQuery_ ? std::string("x.rowid") : id) + " DESC";
}

std::string KeywordFilter::count(const Conditions& where, std::string_view joins) const {
  return "SELECT COUNT(*)" + std::string(from()) + std::string(joins) + where.where();
}

std::string KeywordFilter::count(ConnectionLock& conn, const Conditions& where, std::string_view joins) const {
  if (!indexQuery_ || sources_.derived.indexSample.empty()) return count(where, joins);
  if (!narrowed(where) && !dense(conn)) return count(where, joins);
  return "SELECT COUNT(*)" + std::string(sources_.derived.from) + std::string(joins) + withoutIndex(where);
}

std::string KeywordFilter::withoutIndex(const Conditions& where) const {
  // addMatch wrote the match once, in these words; it becomes a test that holds on the same value,
  // so every other condition stays and the values bind as they were added.
  std::string conditions = where.where();
  const std::string match = "(" + std::string(sources_.derived.indexMatch) + ")";
  const auto at = conditions.find(match);
  if (at != std::string::npos) conditions.replace(at, match.size(), "(? IS NOT NULL)");
  return conditions;
}

bool KeywordFilter::narrowed(const Conditions& where) const {
  for (const std::string_view name : sources_.derived.narrowing) {
    if (!name.empty() && where.where().find("(" + column(name) + " = ?)") != std::string::npos) return true;
  }
  return false;
}

bool KeywordFilter::dense(ConnectionLock& conn) const {
  Statement sample(conn, sources_.derived.indexSample);
  sample.bind(1, *indexQuery_).bind(2, kDenseSample);
  const std::int64_t candidates = sample.step() ? sample.columnInt(0) : 0;
  const std::int64_t rows = candidates > 0 ? sample.columnInt(1) : 0;
  return candidates > 0 && static_cast<double>(candidates) >= kDenseShare * static_cast<double>(rows);
}

TrigramIndexSetAside::TrigramIndexSetAside() { gIndexSetAside = true; }
TrigramIndexSetAside::~TrigramIndexSetAside() { gIndexSetAside = false; }

}  // namespace velmora::database
