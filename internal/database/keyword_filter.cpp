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
  const KeywordSource& index = sources.derived;
  const bool served = !keyword.empty() && searchableInJoinedText(keyword) && !index.indexMatch.empty() &&
                      !gIndexSetAside;
  const auto prefix = served ? twoCharacterPrefix(foldAsciiCase(keyword)) : std::nullopt;
  if (!served || (!prefix && !trigramPhrase(keyword))) return KeywordFilter(sources, keyword, reach, {});
  IndexFindings findings;
  Statement probe(conn, index.indexHoldsNul);
  findings.holdsNul = probe.step() && probe.columnInt(0) != 0;
  if (prefix && !findings.holdsNul) {
    execute(conn, std::string(index.indexTerms).c_str());
    // Every piece that begins with the prefix sorts from it up to it followed by a byte no UTF-8
    // text holds.
    Statement terms(conn, index.indexTermsBetween);
    terms.bind(1, *prefix).bind(2, *prefix + "\xFF");
    std::vector<std::string> pieces;
    while (terms.step() && pieces.size() <= kMostPiecesForTwoCharacters) pieces.push_back(terms.columnText(0));
    if (pieces.size() <= kMostPiecesForTwoCharacters) findings.piecesBeginningWithKeyword = std::move(pieces);
  }
  return KeywordFilter(sources, keyword, reach, findings);
}

KeywordFilter::KeywordFilter(const KeywordSources& sources, std::string_view keyword, KeywordReach reach,
                             const IndexFindings& findings)
    : sources_(sources), keyword_(keyword), reach_(reach), derived_(keyword.empty() || searchableInJoinedText(keyword)) {
  if (!derived_ || keyword_.empty() || sources_.derived.indexMatch.empty() || gIndexSetAside) return;
  const std::string folded = foldAsciiCase(keyword_);
  const auto phrase = trigramPhrase(folded);
  const bool twoCharacters = !phrase && twoCharacterPrefix(folded).has_value();
  if (!phrase && !(twoCharacters && (findings.holdsNul || findings.piecesBeginningWithKeyword))) return;
  if (findings.holdsNul) {
    derived_ = false;
    return;
  }
  const std::string texts(sources_.derived.indexTexts);
  std::string query;
  if (phrase) {
    query = texts + " : " + *phrase;
  } else if (findings.piecesBeginningWithKeyword->empty()) {
    query = flag(kNoFlag);
  } else {
    for (const auto& piece : *findings.piecesBeginningWithKeyword) {
      query += (query.empty() ? texts + " : (" : " OR ") + quotedForQuery(piece);
    }
    query += ")";
  }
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
