#include "service/sign_in_refusals.h"

#include <chrono>
#include <cstdio>

#include "base/error.h"
#include "database/database.h"
#include "database/sql.h"

namespace velmora::service {
namespace {

using database::Statement;

// The text up to its limit in code points, never cutting one in two.
std::string cut(std::string_view text, std::size_t codePoints) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80 && count++ == codePoints) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

// "YYYY-MM-DD 00:00:00" of the day so many days before `at`.
std::string daysBefore(const platform::LocalDateTime& at, int days) {
  using namespace std::chrono;
  const year_month_day day{sys_days(year{at.year} / month{static_cast<unsigned>(at.month)} /
                                    std::chrono::day{static_cast<unsigned>(at.day)}) -
                           std::chrono::days{days}};
  platform::LocalDateTime start;
  start.year = static_cast<int>(day.year());
  start.month = static_cast<int>(static_cast<unsigned>(day.month()));
  start.day = static_cast<int>(static_cast<unsigned>(day.day()));
  return platform::formatDateTime(start);
}

}  // namespace

std::int64_t recordSignInRefusal(std::string_view username, std::string_view address, std::string_view reason,
                                 const platform::LocalDateTime& at) {
  return withPrefix("保存登录拒绝记录失败", [&] {
    auto conn = database::connect();
    database::Transaction transaction(conn);
    Statement insert(conn, "INSERT INTO sign_in_refusal (username, address, reason, create_time) VALUES (?, ?, ?, ?)");
    insert.bindAll(cut(username, kLongestRecordedName), cut(address, kLongestRecordedName), std::string(reason),
                   platform::formatDateTime(at));
    insert.run();
    const std::int64_t id = insert.lastInsertId();
    Statement byAge(conn, "DELETE FROM sign_in_refusal WHERE create_time < ?");
    byAge.bind(1, daysBefore(at, kRefusalDaysKept));
    byAge.run();
    Statement byCount(conn, "DELETE FROM sign_in_refusal WHERE id <= ?");
    byCount.bind(1, id - kMostRefusalsKept);
    byCount.run();
    transaction.commit();
    return id;
  });
}

std::vector<SignInRefusal> latestSignInRefusals(int limit) {
  return withPrefix("查询登录拒绝记录失败", [&] {
    std::vector<SignInRefusal> rows;
    auto conn = database::read();
    Statement query(conn,
                    "SELECT username, address, reason, create_time FROM sign_in_refusal ORDER BY id DESC LIMIT ?");
    query.bind(1, static_cast<std::int64_t>(limit));
    while (query.step()) {
      rows.push_back({query.columnText(0), query.columnText(1), query.columnText(2), query.columnText(3)});
    }
    return rows;
  });
}

}  // namespace velmora::service
