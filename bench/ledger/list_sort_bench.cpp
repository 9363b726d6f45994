// The customer and project lists sorted by each of their columns, both ways, through the
// dispatcher as the page calls them, beside the same page written as a plain ORDER BY over the
// ledger and run straight through SQLite: on the same file, and on a second file without the sort
// indexes and the kept next visits (a copy of the data set taken before the schema step that adds
// them), so the figures with and without them sit side by side. Prints medians in ms.
//   list_sort_bench --data-dir DIR [--without FILE]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "plain_sqlite.h"
#include "database/database.h"
#include "service/service.h"

namespace {

using Clock = std::chrono::steady_clock;

using velmora::bench::medianMs;
using Plain = velmora::bench::PlainSqlite;
// Ten runs for each figure with the untimed one, and the fifth of the nine sorted times as the
// median. The file given by --without gets fewer rounds, set where it is timed.
constexpr int kRounds = 9;

// The value each sort key orders by, written plainly over the ledger.
const std::map<std::string, std::string> kPlainValues = {
    {"name", "c.name"},
    {"nextVisitTime",
     "(SELECT f.next_visit_time FROM customer_follow f WHERE f.customer_id = c.id AND f.next_visit_time <> '' "
     "ORDER BY f.follow_time DESC, f.id DESC LIMIT 1)"},
    {"projectName", "p.project_name"},
    {"contractAmount", "p.contract_amount"},
    {"dueAmount",
     "MAX(0, ROUND(p.contract_amount * 100) - COALESCE((SELECT SUM(ROUND(r.real_amount * 100)) FROM "
     "project_payment_record r WHERE r.project_id = p.id), 0))"},
};

// The page and its count as plain statements: the list's columns, its filter, its order.
std::string plainPage(bool customers, const std::string& where, const std::string& key, const char* order,
                      int page) {
  // Anything but "desc" sorts upwards.
  const std::string direction = std::strcmp(order, "desc") == 0 ? " DESC" : " ASC";
  const std::string offset = std::to_string((page - 1) * 20);
  // The id follows the sort key in the same direction, so rows with equal values have one fixed
  // order and do not move between pages. A customer without a next visit sorts by NULL, which
  // SQLite puts first going up and last going down, although the column shown for it is ''.
  if (customers) {
    return "SELECT COUNT(*) FROM customer c" + where +
           "; SELECT c.*, COALESCE(u.username, ''), COALESCE(" + kPlainValues.at("nextVisitTime") +
           ", '') FROM customer c LEFT JOIN sys_user u ON u.id = c.owner_user_id" + where + " ORDER BY " +
           kPlainValues.at(key) + direction + ", c.id" + direction + " LIMIT 20 OFFSET " + offset;
  }
  // For dueAmount both sides are rounded to whole hundredths before subtracting, so fractions such
  // as 0.1 leave no remainder: 100.10 less 40.05 is 10010 - 4005 = 6005. A project paid beyond its
  // contract sorts as 0.
  return "SELECT COUNT(*) FROM project p JOIN customer c ON c.id = p.customer_id" + where +
         "; SELECT p.*, c.name, COALESCE(u.username, ''), (SELECT COALESCE(SUM(r.real_amount), 0) FROM "
         "project_payment_record r WHERE r.project_id = p.id) FROM project p JOIN customer c ON c.id = p.customer_id "
         "LEFT JOIN sys_user u ON u.id = p.owner_user_id" +
         where + " ORDER BY " + kPlainValues.at(key) + direction + ", p.id" + direction + " LIMIT 20 OFFSET " + offset;
}

// SQLite prepares only the first statement of a text, so the pair from plainPage is cut at the
// first "; " and run in two parts. Nothing in the count's condition may contain that pair of
// characters, or the cut would fall in the wrong place.
void runAll(const Plain& plain, const std::string& sql) {
  const auto split = sql.find("; ");
  plain.run(sql.substr(0, split));
  plain.run(sql.substr(split + 2));
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  std::string without;
  // Given twice, an option keeps its last value. An option at the very end, with no value after
  // it, is ignored.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--data-dir") == 0) dir = argv[i + 1];
    if (std::strcmp(argv[i], "--without") == 0) without = argv[i + 1];
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: list_sort_bench --data-dir DIR [--without FILE]\n");
    return 2;
  }
  const std::string dbPath = dir + "/velmora.db";
  const auto openStart = Clock::now();
  velmora::database::Init(dbPath, dir + "/attachment");
  std::printf("opening, with any schema steps: %.0f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - openStart).count());
  velmora::service::Service service;
  velmora::bridge::Dispatcher dispatcher(service);
  const Plain plain(dbPath);
  // Opened read-only and never passed to Init, so no schema step reaches it and it keeps the state
  // it was copied in. Left empty when no file is given, which the loop below tests.
  std::unique_ptr<Plain> before;
  if (!without.empty()) before = std::make_unique<Plain>(without);
  const std::string staffId = std::to_string(plain.scalar("SELECT id FROM sys_user WHERE username = 'staff01'"));

  struct Case {
    bool customers;
    const char* key;
  };
  // Each key serves twice, as the sortBy sent to the dispatcher and as the name looked up in
  // kPlainValues, where an unknown one would throw.
  const std::vector<Case> keys = {{true, "name"},           {true, "nextVisitTime"}, {false, "projectName"},
                                  {false, "contractAmount"}, {false, "dueAmount"}};
  struct Filter {
    const char* label;
    bool staff;
    const char* keyword;
    int page;
  };
  const std::vector<Filter> filters = {{"admin p1", false, "", 1},      {"admin p500", false, "", 500},
                                       {"staff p1", true, "", 1},       {"admin 科技 p1", false, "科技", 1},
                                       {"staff 科技 p1", true, "科技", 1}};
  std::printf("%-16s %-5s %-14s %11s %11s %11s\n", "list", "order", "who", "service ms", "plain ms",
              "without ms");
  // One sign-in serves all ten cases of a filter, five keys in two directions, so the whole table
  // has 50 lines.
  for (const auto& filter : filters) {
    const char* login = filter.staff ? R"(["staff01","stress123"])" : R"(["admin","tulip4Rx"])";
    if (!dispatcher.call("Login", login).ok) {
      std::fprintf(stderr, "cannot sign in\n");
      return 1;
    }
    for (const auto& key : keys) {
      for (const char* order : {"asc", "desc"}) {
        // The keyword is put into the JSON as it stands, without escaping, so the filters must not
        // hold a quote or a backslash.
        const std::string args = std::string("[{\"keyword\":\"") + filter.keyword + "\",\"page\":" +
                                 std::to_string(filter.page) + ",\"pageSize\":20,\"sortBy\":\"" + key.key +
                                 "\",\"sortOrder\":\"" + order + "\"}]";
        const char* op = key.customers ? "ListCustomers" : "ListProjects";
        const double served = medianMs([&] {
          const auto reply = dispatcher.call(op, args);
          if (!reply.ok) {
            std::fprintf(stderr, "%s %s: %s\n", op, args.c_str(), reply.error.c_str());
            std::abort();
          }
        }, kRounds);
        std::string where = key.customers ? " WHERE c.is_delete = 0" : " WHERE p.is_delete = 0";
        // With no keyword the condition is left out, so the plain page does not pay for three LIKE
        // '%%' tests on each row.
        if (*filter.keyword != '\0') {
          // Written into the SQL as a literal because runAll binds no values; a keyword with a
          // single quote would end the literal early.
          const std::string p = std::string("'%") + filter.keyword + "%'";
          where += key.customers ? " AND (c.name LIKE " + p + " OR c.contact_name LIKE " + p + " OR c.phone LIKE " + p + ")"
                                 : " AND (p.project_name LIKE " + p + " OR p.contract_no LIKE " + p + " OR c.name LIKE " + p + ")";
        }
        // The brackets are needed: + binds tighter than ?:, so without them the id would be joined
        // to the project text alone and customer rows would lose it.
        if (filter.staff) where += (key.customers ? " AND c.owner_user_id = " : " AND p.owner_user_id = ") + staffId;
        const std::string sql = plainPage(key.customers, where, key.key, order, filter.page);
        const double straight = medianMs([&] { runAll(plain, sql); }, kRounds);
        std::string old = "-";
        if (before) {
          char text[32];
          // The same SQL text runs on the second file, so the difference lies in the files and not
          // in the statement. Three timed rounds and the untimed one make four runs here, against
          // ten for the other columns.
          std::snprintf(text, sizeof text, "%.2f", medianMs([&] { runAll(*before, sql); }, 3));
          old = text;
        }
        std::printf("%-16s %-5s %-14s %11.2f %11.2f %11s\n",
                    (std::string(key.customers ? "c." : "p.") + key.key).c_str(), order, filter.label, served,
                    straight, old.c_str());
      }
    }
  }
  velmora::database::Close();
  return 0;
}
