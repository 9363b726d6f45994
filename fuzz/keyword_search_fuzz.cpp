// The keyword searches of the customer and project lists beside the plain LIKE statements, on a
// small ledger of its own. The input is the keyword; one that is not well-formed UTF-8, or holds
// NUL, is passed over (typed text is neither). For the administrator and a staff user, with and
// without voided rows, the total and the first page's ids must be those of the plain statements.
// The ledger's texts are cut from pieces that make every way of answering reachable: keywords the
// trigram index serves or not, with rows holding every piece but not the keyword, held by most rows,
// rows renamed, voided, restored, moved and removed after the fill, and one owner's rows. Any
// difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/installation_settings.h"
#include "base/text.h"
#include "database/database.h"
#include "database/rows.h"
#include "database/sql.h"
#include "fuzz_home.h"
#include "service/frame.h"
#include "service/service.h"

namespace {

using namespace velmora;

// Well-formed UTF-8: no overlong form, no surrogate, nothing above U+10FFFF.
bool wellFormed(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                                   : lead >= 0xF0 && lead <= 0xF4   ? 4
                                                                                                    : 0;
    if (length == 0 || at + length > text.size()) return false;
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

model::SysUser account(std::int64_t id) {
  auto conn = database::connect();
  database::Statement q(conn, "SELECT " + database::selectList<model::SysUser>() + " FROM sys_user WHERE id = ?");
  q.bind(1, id);
  if (!q.step()) std::abort();
  return database::readRecord<model::SysUser>(q);
}

struct World {
  World() {
    const auto& dir = fuzz::scratch();
    setInstallationSettings({});
    database::Init((dir / "velmora.db").string(), (dir / "attachment").string());
    std::mt19937 rng(20261221);
    const std::vector<std::string> parts = {"有限公司", "有限公司", "有限公司", "科技", "华东", "ab", "AB", "Ab",
                                            "abcx", "bcdy", "Ä", "ä", "É", "é", "1380", "0013", "x%y", "a_b",
                                            " ", "\"", "K", "\xE2\x84\xAA" /* Kelvin sign */, "k", "ǅ"};
    auto text = [&](int n) {
      std::string out;
      for (int i = 0; i < n; ++i) out += parts[rng() % parts.size()];
      return out;
    };
    auto conn = database::connect();
    database::Statement user(conn, "INSERT INTO sys_user (username, password_hash, role) VALUES ('staff1', 'x', 'staff')");
    user.run();
    staff = account(user.lastInsertId());
    database::Transaction transaction(conn);
    for (int i = 0; i < 240; ++i) {
      database::Statement insert(conn,
                                 "INSERT INTO customer (name, contact_name, phone, owner_user_id, is_delete) "
                                 "VALUES (?, ?, ?, ?, ?)");
      insert.bindAll(text(1 + static_cast<int>(rng() % 3)), text(static_cast<int>(rng() % 2)),
                     text(static_cast<int>(rng() % 2)), rng() % 3 == 0 ? staff.id : std::int64_t{1},
                     static_cast<std::int64_t>(rng() % 9 == 0))
          .run();
    }
    for (int i = 0; i < 160; ++i) {
      database::Statement insert(conn,
                                 "INSERT INTO project (customer_id, project_name, contract_no, contract_amount, "
                                 "owner_user_id, is_delete) VALUES (?, ?, ?, 0, ?, ?)");
      insert.bindAll(static_cast<std::int64_t>(1 + rng() % 250), text(1 + static_cast<int>(rng() % 2)),
                     text(static_cast<int>(rng() % 2)), rng() % 3 == 0 ? staff.id : std::int64_t{1},
                     static_cast<std::int64_t>(rng() % 7 == 0))
          .run();
    }
    // The index's triggers at work before any keyword: rows renamed, voided, restored, handed
    // to the other owner, moved to another customer, removed; customers removed under their
    // projects and one written again with its id.
    const std::string edits =
                      "UPDATE customer SET name = name || contact_name WHERE id % 7 = 1;"
                      "UPDATE customer SET is_delete = 1 - is_delete WHERE id % 5 = 2;"
                      "UPDATE customer SET owner_user_id = CASE owner_user_id WHEN 1 THEN " +
                          std::to_string(staff.id) + " ELSE 1 END WHERE id % 4 = 3;"
                      "UPDATE project SET project_name = contract_no || project_name WHERE id % 6 = 1;"
                      "UPDATE project SET is_delete = 1 - is_delete, owner_user_id = " + std::to_string(staff.id) +
                          " WHERE id % 5 = 3;"
                      "UPDATE project SET customer_id = customer_id + 1 WHERE id % 8 = 5;"
                      "DELETE FROM project WHERE id % 11 = 0;"
                      "DELETE FROM customer WHERE id % 13 = 0 AND id <> 26;"
                      "CREATE TEMP TABLE kept AS SELECT * FROM customer WHERE id = 26;"
                      "DELETE FROM customer WHERE id = 26;"
                      "INSERT INTO customer SELECT * FROM temp.kept;"
                      "DROP TABLE temp.kept;";
    database::execute(conn, edits.c_str());
    transaction.commit();
    admin = account(1);
  }
  service::Service svc;
  model::SysUser admin;
  model::SysUser staff;
};

// The total and the first page's ids of the plain statement: `from` and `texts` name the table
// and its three searched texts, `voided` and `owner` its columns.
std::pair<std::int64_t, std::vector<std::int64_t>> plain(const std::string& from, const std::string& alias,
                                                          const std::string& texts, const std::string& keyword,
                                                          const model::SysUser& user, bool includeDeleted) {
  database::Conditions where;
  if (!includeDeleted) where.add(alias + ".is_delete = 0");
  const std::string p = "%" + keyword + "%";
  where.add(texts, p, p, p);
  if (!service::isAdmin(user)) where.add(alias + ".owner_user_id = ?", user.id);
  auto conn = database::connect();
  const auto total = database::scalarInt(conn, "", "SELECT COUNT(*)" + from + where.where(), where);
  std::vector<std::int64_t> ids;
  database::Query rows(conn, "", "SELECT " + alias + ".id" + from + where.where() + " ORDER BY " + alias +
                                     ".id DESC LIMIT 20", where);
  while (rows.next()) ids.push_back(rows.row().columnInt(0));
  return {total, ids};
}

template <class Page>
void expectSame(const Page& served, const std::pair<std::int64_t, std::vector<std::int64_t>>& expected) {
  if (served.total != expected.first || served.list.size() != expected.second.size()) std::abort();
  for (std::size_t i = 0; i < served.list.size(); ++i) {
    if (served.list[i].id != expected.second[i]) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (input.find('\0') != std::string::npos || !wellFormed(input)) return 0;
  const std::string keyword(trimWhiteSpace(input));
  if (keyword.empty() || codePointCount(keyword) > 64) return 0;
  for (const auto* user : {&world.admin, &world.staff}) {
    service::SetUser(*user);
    for (const bool deleted : {false, true}) {
      expectSame(world.svc.ListCustomers({keyword, "", "", 1, 20, deleted}),
                 plain(" FROM customer c", "c", "c.name LIKE ? OR c.contact_name LIKE ? OR c.phone LIKE ?", keyword,
                       *user, deleted));
      expectSame(world.svc.ListProjects({keyword, "", 0, 1, 20, deleted}),
                 plain(" FROM project p JOIN customer c ON c.id = p.customer_id", "p",
                       "p.project_name LIKE ? OR p.contract_no LIKE ? OR c.name LIKE ?", keyword, *user, deleted));
    }
  }
  return 0;
}
