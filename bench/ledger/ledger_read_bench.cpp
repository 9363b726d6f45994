// The ledger's reads on a large data set, through the dispatcher as the page calls them, beside
// the statements written as plainly as the rules describe them, run straight through SQLite on
// the same file. Prints the median of each and the ratio (dispatcher / plain). For a keyword
// search it also times the dispatcher with the trigram index set aside ("scan ms": every row of
// the search table tested, as before the index), in the same run on the same file. Given more
// data sets (a larger scale each), it then prints the keyword searches side by side for all of
// them, with the index and without, the growth from the first set to each other, and the share
// of each file the index takes.
//   ledger_read_bench --data-dir DIR [--data-dir DIR2 …]   (sets made by bench/stress/stress_generate)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "plain_sqlite.h"
#include "database/database.h"
#include "database/keyword_filter.h"
#include "platform/clock.h"
#include "service/service.h"

namespace {

using Clock = std::chrono::steady_clock;

using velmora::bench::medianMs;
using Plain = velmora::bench::PlainSqlite;
// medianMs makes one untimed call and then this many timed ones, so each figure costs 16 runs. The
// count is odd, so index 15 / 2 = 7 of the sorted times is the true middle, with seven times on
// either side; an even count would give the upper of the two middle times.
constexpr int kRounds = 15;

// One SQL text and the values for its ? marks: args[0] goes to the first mark, args[1] to the
// second, and so on, each bound as text. The two must be kept in step by hand, since SQLite reads
// a mark that got no value as NULL, and a comparison with NULL matches no row.
struct Statement {
  std::string sql;
  std::vector<std::string> args;
};

// The customer list as plainly described: count, then the page with the owner's name and the
// next visit as a correlated sub-query.
std::vector<Statement> plainCustomerList(const std::string& where, std::vector<std::string> args, int page) {
  // Pages count from 1, so page 1 skips nothing and page 5000 skips 4999 * 20 = 99980 rows. SQLite
  // still steps over the skipped rows, which is what makes a deep page dear. The 20 must stay
  // equal to the pageSize sent to the dispatcher, or the two sides read different amounts.
  const std::string offset = std::to_string((page - 1) * 20);
  // `where` goes into both statements, so both take the same args. It may name only the alias c,
  // because the count joins no other table. A customer without a next visit gets '' from the outer
  // COALESCE, and one whose owner is not in sys_user stays in the list through the LEFT JOIN.
  return {
      {"SELECT COUNT(*) FROM customer c" + where, args},
      {"SELECT c.id, c.name, c.type, c.contact_name, c.phone, c.address, c.source, c.tags, c.level, c.owner_user_id, "
       "c.remark, c.create_time, c.is_delete, COALESCE(u.username, ''), COALESCE((SELECT f.next_visit_time FROM "
       "customer_follow f WHERE f.customer_id = c.id AND f.next_visit_time <> '' ORDER BY f.follow_time DESC, f.id "
       "DESC LIMIT 1), '') FROM customer c LEFT JOIN sys_user u ON u.id = c.owner_user_id" +
           where + " ORDER BY c.id DESC LIMIT 20 OFFSET " + offset,
       args},
  };
}

// Takes no page: the offset is fixed at 0, so just the first 20 projects can be asked for.
std::vector<Statement> plainProjectList(const std::string& where, std::vector<std::string> args) {
  // The count joins customer too, because the keyword condition tests c.name and because the inner
  // join leaves out a project without its customer row; without the join the count could differ
  // from the list. The paid sum is a sub-query for each project, which keeps a project with
  // several payments on one row.
  return {
      {"SELECT COUNT(*) FROM project p JOIN customer c ON c.id = p.customer_id" + where, args},
      {"SELECT p.id, p.customer_id, p.project_name, p.contract_no, p.contract_amount, p.sign_date, p.owner_user_id, "
       "p.status, p.remark, p.create_time, p.is_delete, c.name, COALESCE(u.username, ''), (SELECT "
       "COALESCE(SUM(r.real_amount), 0) FROM project_payment_record r WHERE r.project_id = p.id) FROM project p JOIN "
       "customer c ON c.id = p.customer_id LEFT JOIN sys_user u ON u.id = p.owner_user_id" +
           where + " ORDER BY p.id DESC LIMIT 20 OFFSET 0",
       args},
  };
}

// Four reads stand against one GetCustomerDetail call. Nothing here is paged, so the cost grows
// with the customer's own history, and measure passes the customer with the most follow-ups.
// Deleted projects are left out, while the customer itself is read whether deleted or not.
std::vector<Statement> plainCustomerDetail(const std::string& id) {
  return {
      {"SELECT c.*, COALESCE(u.username, '') FROM customer c LEFT JOIN sys_user u ON u.id = c.owner_user_id WHERE c.id = ?", {id}},
      {"SELECT f.*, COALESCE(u.username, '') FROM customer_follow f LEFT JOIN sys_user u ON u.id = f.create_user_id "
       "WHERE f.customer_id = ? ORDER BY f.follow_time DESC, f.id DESC", {id}},
      {"SELECT q.*, COALESCE(u.username, '') FROM customer_quote q LEFT JOIN sys_user u ON u.id = q.create_user_id "
       "WHERE q.customer_id = ? ORDER BY q.quote_date DESC, q.id DESC", {id}},
      {"SELECT p.*, c.name, COALESCE(u.username, ''), (SELECT COALESCE(SUM(r.real_amount), 0) FROM "
       "project_payment_record r WHERE r.project_id = p.id) FROM project p JOIN customer c ON c.id = p.customer_id "
       "LEFT JOIN sys_user u ON u.id = p.owner_user_id WHERE p.is_delete = 0 AND p.customer_id = ? ORDER BY p.id DESC",
       {id}},
  };
}

// Five reads, one for the project and one for each table hanging from it, stand against one
// GetProjectDetail call. The id is bound to each of them, and each list breaks ties on its date by
// id, so the order is fixed.
std::vector<Statement> plainProjectDetail(const std::string& id) {
  return {
      {"SELECT p.*, c.name, COALESCE(u.username, ''), (SELECT COALESCE(SUM(r.real_amount), 0) FROM "
       "project_payment_record r WHERE r.project_id = p.id) FROM project p JOIN customer c ON c.id = p.customer_id "
       "LEFT JOIN sys_user u ON u.id = p.owner_user_id WHERE p.id = ?", {id}},
      {"SELECT * FROM project_payment_plan WHERE project_id = ? ORDER BY plan_date ASC, id ASC", {id}},
      {"SELECT * FROM project_payment_record WHERE project_id = ? ORDER BY real_date DESC, id DESC", {id}},
      {"SELECT l.*, COALESCE(u.username, '') FROM project_log l LEFT JOIN sys_user u ON u.id = l.create_user_id "
       "WHERE l.project_id = ? ORDER BY l.log_time DESC, l.id DESC", {id}},
      {"SELECT * FROM project_attachment WHERE project_id = ? ORDER BY upload_time DESC, id DESC", {id}},
  };
}

// The home screen's six statements as plainly described, one after another. `own` and `ownProject`
// add the staff user's condition on the customer and on the project.
std::vector<Statement> plainDashboard(const std::string& today, const std::string& own, const std::string& ownProject) {
  // Refers to p.id of the statement around it, so it can be spliced in only where project is
  // aliased p. COALESCE matters for a project without payments: 1000 > 0 is true and the project
  // counts as owing, whereas 1000 > NULL would drop it.
  const std::string received =
      "(SELECT COALESCE(SUM(r.real_amount), 0) FROM project_payment_record r WHERE r.project_id = p.id)";
  // `own` and `ownProject` carry no ? of their own, so the date stays the first mark wherever they
  // are spliced in. MAX with two arguments is SQLite's per-row function, not the aggregate: a
  // contract of 1000 with 1200 received adds 0 to the sum instead of taking 200 off what others
  // owe. The visit list picks one follow-up for each customer by MAX(g.id), while the payment list
  // has a row for each plan due, so a project can appear there more than once.
  return {
      {"SELECT COUNT(*) FROM customer c WHERE c.is_delete = 0" + own +
           " AND EXISTS (SELECT 1 FROM customer_follow f WHERE f.customer_id = c.id AND f.next_visit_time <> '' "
           "AND f.next_visit_time <= ?)",
       {today}},
      {"SELECT COUNT(*) FROM customer c WHERE c.is_delete = 0" + own, {}},
      {"SELECT COUNT(DISTINCT p.id) FROM project p JOIN project_payment_plan pl ON pl.project_id = p.id "
       "WHERE p.is_delete = 0" + ownProject + " AND pl.plan_date <= ? AND p.contract_amount > " + received,
       {today}},
      {"SELECT COALESCE(SUM(MAX(0, p.contract_amount - " + received + ")), 0) FROM project p WHERE p.is_delete = 0" +
           ownProject,
       {}},
      {"SELECT c.id, c.name, c.contact_name, f.next_visit_time, COALESCE(u.username, '') FROM customer c "
       "JOIN customer_follow f ON f.id = (SELECT MAX(g.id) FROM customer_follow g WHERE g.customer_id = c.id "
       "AND g.next_visit_time <> '' AND g.next_visit_time <= ?) LEFT JOIN sys_user u ON u.id = c.owner_user_id "
       "WHERE c.is_delete = 0" + own + " ORDER BY f.next_visit_time LIMIT 50",
       {today}},
      {"SELECT p.id, p.project_name, c.name, pl.plan_date, pl.plan_amount, p.contract_amount, " + received +
           " FROM project_payment_plan pl JOIN project p ON p.id = pl.project_id JOIN customer c ON c.id = "
           "p.customer_id WHERE pl.plan_date <= ? AND p.is_delete = 0" + ownProject + " ORDER BY pl.plan_date LIMIT 50",
       {today}},
  };
}

// The search box's two statements as plainly described.
std::vector<Statement> plainSearch(const std::string& keyword) {
  // LIKE reads % and _ inside the keyword as wildcards too; the keywords passed in here contain
  // neither.
  const std::string pattern = "%" + keyword + "%";
  // Each statement tests three columns, hence the same pattern three times. There is no count, so
  // a common keyword can stop at its twentieth match in id order, while a keyword that matches
  // nothing has to be tested against every live row.
  return {
      {"SELECT c.*, COALESCE(u.username, '') FROM customer c LEFT JOIN sys_user u ON u.id = c.owner_user_id "
       "WHERE c.is_delete = 0 AND (c.name LIKE ? OR c.contact_name LIKE ? OR c.phone LIKE ?) ORDER BY c.id DESC "
       "LIMIT 20",
       {pattern, pattern, pattern}},
      {"SELECT p.*, c.name, COALESCE(u.username, ''), (SELECT COALESCE(SUM(r.real_amount), 0) FROM "
       "project_payment_record r WHERE r.project_id = p.id) FROM project p JOIN customer c ON c.id = p.customer_id "
       "LEFT JOIN sys_user u ON u.id = p.owner_user_id WHERE p.is_delete = 0 AND (p.project_name LIKE ? OR "
       "p.contract_no LIKE ? OR c.name LIKE ?) ORDER BY p.id DESC LIMIT 20",
       {pattern, pattern, pattern}},
  };
}


// The keyword searches of one data set: each row's median with the index and with it set aside,
// and what the file and its index weigh.
struct KeywordFigures {
  // Keyed by the row's label, so two keyword rows with the same label would overwrite each other.
  // The map sorts by label, and printSideBySide therefore lists the searches in that order, not in
  // the order of the first table.
  std::map<std::string, std::pair<double, double>> byLabel;  // index ms, scan ms
  double fileMb = 0;
  double indexMb = 0;
  std::int64_t customers = 0;
};

// Times every read on the data set in `dir` (the first one opened with Init, later ones with
// Reopen) and prints the table; answers the keyword searches' figures.
KeywordFigures measure(const std::string& dir, bool first) {
  KeywordFigures figures;
  const std::string dbPath = dir + "/velmora.db";
  std::printf("\n== %s\n", dir.c_str());
  // A file of an older schema is brought up to date here, the trigram indexes built with it.
  const auto openStart = Clock::now();
  if (first) {
    velmora::database::Init(dbPath, dir + "/attachment");
  } else {
    // Reopen is given the database path alone; the attachment folder is named just once, in the
    // Init call for the first set.
    velmora::database::Reopen(dbPath);
  }
  std::printf("opening, with any schema steps: %.0f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - openStart).count());
  velmora::service::Service service;
  velmora::bridge::Dispatcher dispatcher(service);
  // Opened after the program has opened the file, because a read-only connection neither creates a
  // file nor brings its schema up to date. It has a page cache of its own, so neither side warms
  // the other's.
  Plain plain(dbPath);

  // The customer with the longest history, as the worst case for the detail page. With no
  // follow-ups at all, scalar answers 0 and the id becomes "0".
  const std::string richCustomer = std::to_string(plain.scalar(
      "SELECT customer_id FROM customer_follow GROUP BY customer_id ORDER BY COUNT(*) DESC LIMIT 1"));
  const std::string richProject = std::to_string(plain.scalar(
      "SELECT project_id FROM project_payment_plan GROUP BY project_id ORDER BY COUNT(*) DESC LIMIT 1"));
  // The plain statements know nothing of a sign-in, so the staff restriction has to be written
  // into them with this id. It must belong to the same account that the staff rows sign in with
  // below, or the two sides would read different customers.
  const std::string staffId = std::to_string(plain.scalar("SELECT id FROM sys_user WHERE username = 'staff01'"));
  const double mb = 1024.0 * 1024.0;
  figures.fileMb =
      static_cast<double>(plain.scalar("SELECT page_count * page_size FROM pragma_page_count, pragma_page_size")) / mb;
  // dbstat lists the pages of each table and index under its name. The trailing % gathers the
  // tables that a full-text index keeps its data in, and the escaped \_ stands for a real
  // underscore instead of any character. dbstat is there only if SQLite was built with it;
  // otherwise the statement does not prepare and the run ends here.
  figures.indexMb = static_cast<double>(plain.scalar("SELECT COALESCE(SUM(pgsize), 0) FROM dbstat WHERE name LIKE "
                                                     "'customer\\_search\\_fts%' ESCAPE '\\' OR name LIKE "
                                                     "'project\\_summary\\_fts%' ESCAPE '\\'")) /
                    mb;
  // Counts deleted customers as well, since it stands for the size of the ledger and not for what
  // a list shows.
  figures.customers = plain.scalar("SELECT COUNT(*) FROM customer");
  // The search tables are matched by their exact names, so their size does not include the index
  // tables counted above.
  std::printf("file %.1f MB, of which the trigram indexes %.1f MB and the search tables %.1f MB\n", figures.fileMb,
              figures.indexMb,
              static_cast<double>(plain.scalar("SELECT COALESCE(SUM(pgsize), 0) FROM dbstat WHERE name IN "
                                               "('customer_search', 'project_summary')")) / mb);

  // Binds a call for later. `args` is copied into the closure because the temporary strings it
  // comes from are gone by the time the row is timed; the dispatcher is held by reference and
  // outlives the rows. A failed reply ends the run, so that a quick error is never timed as a
  // quick read.
  auto call = [&](const char* name, const std::string& args) {
    return [&dispatcher, name, args] {
      auto reply = dispatcher.call(name, args);
      if (!reply.ok) {
        std::fprintf(stderr, "%s %s: %s\n", name, args.c_str(), reply.error.c_str());
        std::abort();
      }
    };
  };
  // Runs all the statements of the list within one timing, so the plain figure is the sum of the
  // count, the page and the rest, set against the single dispatcher call that answers the same
  // page.
  auto plainRun = [&](std::vector<Statement> statements) {
    return [&plain, statements] {
      for (const auto& s : statements) plain.run(s.sql, s.args);
    };
  };
  // `staff` only chooses who signs in before the dispatcher is timed. The plain side has its
  // restriction in its SQL, so a row with staff set must also be built with `mine` or
  // `mineProject`.
  struct Row {
    const char* label;
    bool staff;
    std::function<void()> viaDispatcher;
    std::function<void()> viaPlain;
    bool keyword = false;  // also timed with the trigram index set aside
  };
  // Only the two live conditions begin with WHERE, the other pieces with AND, so a live one must
  // come first. The owner's id is written in as text while the keyword pieces hold three ? each;
  // `live + mine + kw` therefore still takes exactly three args.
  const std::string live = " WHERE c.is_delete = 0";
  const std::string liveProject = " WHERE p.is_delete = 0";
  const std::string kw = " AND (c.name LIKE ? OR c.contact_name LIKE ? OR c.phone LIKE ?)";
  const std::string pkw = " AND (p.project_name LIKE ? OR p.contract_no LIKE ? OR c.name LIKE ?)";
  const std::string mine = " AND c.owner_user_id = " + staffId;
  const std::string mineProject = " AND p.owner_user_id = " + staffId;
  // Read once before any timing, so each plain dashboard run binds the same date.
  const std::string today = velmora::platform::today();
  // In each row the JSON and the plain SQL must ask for the same thing, or the ratio means
  // nothing. The keywords differ in length on purpose of the index: a trigram is three characters,
  // so 科技 holds none, while 科技有限 holds two, 科技有 and 技有限. They also differ in how much they match,
  // from nearly every customer to none. Page 5000 has rows only on a set with more than 99980 live
  // customers.
  std::vector<Row> rows = {
      {"customers, first page (admin)", false, call("ListCustomers", R"([{"page":1,"pageSize":20}])"),
       plainRun(plainCustomerList(live, {}, 1))},
      {"customers, first page (staff)", true, call("ListCustomers", R"([{"page":1,"pageSize":20}])"),
       plainRun(plainCustomerList(live + mine, {}, 1))},
      {"customers, keyword matching many", false, call("ListCustomers", R"([{"keyword":"科技","page":1,"pageSize":20}])"),
       plainRun(plainCustomerList(live + kw, {"%科技%", "%科技%", "%科技%"}, 1)), true},
      {"customers, common keyword, 4 chars", false,
       call("ListCustomers", R"([{"keyword":"科技有限","page":1,"pageSize":20}])"),
       plainRun(plainCustomerList(live + kw, {"%科技有限%", "%科技有限%", "%科技有限%"}, 1)), true},
      {"customers, common keyword (staff)", true,
       call("ListCustomers", R"([{"keyword":"科技有限","page":1,"pageSize":20}])"),
       plainRun(plainCustomerList(live + mine + kw, {"%科技有限%", "%科技有限%", "%科技有限%"}, 1)), true},
      {"customers, keyword in nearly all", false,
       call("ListCustomers", R"([{"keyword":"有限公司","page":1,"pageSize":20}])"),
       plainRun(plainCustomerList(live + kw, {"%有限公司%", "%有限公司%", "%有限公司%"}, 1)), true},
      {"customers, keyword matching none", false, call("ListCustomers", R"([{"keyword":"无此客户","page":1,"pageSize":20}])"),
       plainRun(plainCustomerList(live + kw, {"%无此客户%", "%无此客户%", "%无此客户%"}, 1)), true},
      {"customers, keyword none (staff)", true, call("ListCustomers", R"([{"keyword":"无此客户","page":1,"pageSize":20}])"),
       plainRun(plainCustomerList(live + mine + kw, {"%无此客户%", "%无此客户%", "%无此客户%"}, 1)), true},
      {"customers, page 5000 (admin)", false, call("ListCustomers", R"([{"page":5000,"pageSize":20}])"),
       plainRun(plainCustomerList(live, {}, 5000))},
      {"projects, first page (admin)", false, call("ListProjects", R"([{"page":1,"pageSize":20}])"),
       plainRun(plainProjectList(liveProject, {}))},
      {"projects, first page (staff)", true, call("ListProjects", R"([{"page":1,"pageSize":20}])"),
       plainRun(plainProjectList(liveProject + mineProject, {}))},
      {"projects, keyword matching none", false, call("ListProjects", R"([{"keyword":"无此项目","page":1,"pageSize":20}])"),
       plainRun(plainProjectList(liveProject + pkw, {"%无此项目%", "%无此项目%", "%无此项目%"})), true},
      {"projects, common keyword, 4 chars", false,
       call("ListProjects", R"([{"keyword":"科技有限","page":1,"pageSize":20}])"),
       plainRun(plainProjectList(liveProject + pkw, {"%科技有限%", "%科技有限%", "%科技有限%"})), true},
      {"dashboard (admin)", false, call("GetDashboard", "[]"), plainRun(plainDashboard(today, "", ""))},
      {"dashboard (staff)", true, call("GetDashboard", "[]"), plainRun(plainDashboard(today, mine, mineProject))},
      {"search, common keyword", false, call("GlobalSearch", R"(["科技"])"), plainRun(plainSearch("科技")), true},
      {"search, common keyword, 4 chars", false, call("GlobalSearch", R"(["科技有限"])"),
       plainRun(plainSearch("科技有限")), true},
      {"search, rare keyword", false, call("GlobalSearch", R"(["无此名称"])"), plainRun(plainSearch("无此名称")), true},
      {"customer detail, most follow-ups", false, call("GetCustomerDetail", "[" + richCustomer + "]"),
       plainRun(plainCustomerDetail(richCustomer))},
      {"project detail, most plans", false, call("GetProjectDetail", "[" + richProject + "]"),
       plainRun(plainProjectDetail(richProject))},
  };
  std::printf("%-36s %12s %12s %12s %7s\n", "read", "service ms", "scan ms", "plain ms", "ratio");
  // The calls themselves carry no user, so what they may see depends on the last Login. Each row
  // signs in afresh, outside the timing, and so does not depend on the row before it.
  for (const auto& row : rows) {
    auto login = row.staff ? R"(["staff01","stress123"])" : R"(["admin","tulip4Rx"])";
    if (!dispatcher.call("Login", login).ok) {
      std::fprintf(stderr, "cannot sign in for %s\n", row.label);
      std::exit(1);
    }
    const double viaService = medianMs(row.viaDispatcher, kRounds);
    std::string scan = "-";
    if (row.keyword) {
      // Lives only to the end of this block: the second timing of the same call runs with the
      // index set aside, and the object is gone before the plain statements and the next row are
      // timed.
      const velmora::database::TrigramIndexSetAside aside;
      const double scanMs = medianMs(row.viaDispatcher, kRounds);
      figures.byLabel[row.label] = {viaService, scanMs};
      scan = std::to_string(scanMs);
      // std::to_string writes six decimals, and this keeps two of them: 12.345678 becomes 12.34.
      // The digits are cut off, not rounded as in the other columns. Text is used so that rows
      // without a scan can show "-" in the same column.
      scan.resize(scan.find('.') + 3);
    }
    // The ratio printed below is dispatcher over plain, so less than 1 means the dispatcher is
    // faster: 3 ms against 12 ms gives 0.25.
    const double viaPlain = medianMs(row.viaPlain, kRounds);
    std::printf("%-36s %12.2f %12s %12.2f %7.2f\n", row.label, viaService, scan.c_str(), viaPlain,
                viaService / viaPlain);
  }
  return figures;
}

// The keyword searches of every data set side by side: index and scan, and the index's growth
// from the first set to each later one against the growth of the ledger.
void printSideBySide(const std::vector<std::string>& dirs, const std::vector<KeywordFigures>& all) {
  std::printf("\n== keyword searches, index beside scan (ms)\n%-36s", "read");
  // Nine characters of name and two of set number make 11, the width of the figures printed below;
  // the growth heading takes 8 + 2 = 10, as do nine digits and the x.
  for (size_t i = 0; i < dirs.size(); ++i) std::printf(" %9s%-2zu %9s%-2zu", "index@", i + 1, "scan@", i + 1);
  for (size_t i = 1; i < dirs.size(); ++i) std::printf(" %8s%-2zu", "growth@", i + 1);
  std::printf("\n");
  // The labels come from the first set. Each set is measured with the same fixed rows, so at()
  // finds every label in the others; it would throw if a set lacked one.
  for (const auto& [label, first] : all.front().byLabel) {
    std::printf("%-36s", label.c_str());
    for (const auto& figures : all) {
      const auto& [index, scan] = figures.byLabel.at(label);
      std::printf(" %11.2f %11.2f", index, scan);
    }
    // Later index time over the first set's: 2 ms growing to 5 ms prints 2.50x. Read it against
    // the ledger's growth at the end of each set's line below; a smaller figure means the search
    // grows more slowly than the data.
    for (size_t i = 1; i < all.size(); ++i) std::printf(" %9.2fx", all[i].byLabel.at(label).first / first.first);
    std::printf("\n");
  }
  for (size_t i = 0; i < all.size(); ++i) {
    // Sets are numbered from 1 in the order of the command line, matching the numbers in the
    // headings. An index of 30 MB in a file of 200 MB prints as 15.0%.
    std::printf("set %zu: %lld customers, file %.1f MB, trigram indexes %.1f MB (%.1f%% of the file)", i + 1,
                static_cast<long long>(all[i].customers), all[i].fileMb, all[i].indexMb,
                100.0 * all[i].indexMb / all[i].fileMb);
    if (i > 0) {
      std::printf(", ledger %.2fx the first", static_cast<double>(all[i].customers) /
                                                  static_cast<double>(all.front().customers));
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> dirs;
  // Stopping one short of the end means argv[i + 1] is always there; a last --data-dir without a
  // folder is passed over, and if it was the only one the usage text follows.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--data-dir") == 0) dirs.push_back(argv[i + 1]);
  }
  if (dirs.empty()) {
    std::fprintf(stderr, "usage: ledger_read_bench --data-dir DIR [--data-dir DIR2 ...]\n");
    return 2;
  }
  std::vector<KeywordFigures> all;
  // The order matters: only the first set goes through Init, and it is also the one that growth is
  // measured from.
  for (size_t i = 0; i < dirs.size(); ++i) all.push_back(measure(dirs[i], i == 0));
  // Closed once, after the last set, because measure moves from one file to the next with Reopen.
  velmora::database::Close();
  if (dirs.size() > 1) printSideBySide(dirs, all);
  return 0;
}
