#pragma once
// Internal to the filler: what one table's rows need to know of the rows written before them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "calendar.h"
#include "database/database.h"
#include "random.h"
#include "stress_set.h"

namespace velmora::stress {

// Streams of the generator, one per table, so each table's rows depend only on the seed.
enum Stream : std::uint64_t {
  kUsersStream = 1,
  kCustomersStream,
  kFollowsStream,
  kQuotesStream,
  kProjectsStream,
  kPlansStream,
  kRecordsStream,
  kLogsStream,
  kAttachmentsStream,
};

inline constexpr std::int64_t kAdminId = 1;  // the administrator Init seeds into the empty table
inline constexpr std::int64_t kYear = 365 * kSecondsPerDay;

struct CustomerRow {
  std::int64_t createTime = 0;  // UTC seconds
  std::int64_t owner = 0;
};

enum class Payment { None, Partial, Exact, Over };

struct ProjectRow {
  std::int64_t createTime = 0;
  std::int64_t startDay = 0;  // signing day, or the creation day when unsigned
  std::int64_t owner = 0;
  std::int64_t contractCents = 0;
  Payment payment = Payment::None;
};

struct FillContext {
  FillContext(database::ConnectionLock& conn, std::uint64_t seed, const Targets& targets, const Calendar& calendar)
      : conn(conn), seed(seed), targets(targets), calendar(calendar) {}

  database::ConnectionLock& conn;
  std::uint64_t seed;
  const Targets& targets;
  const Calendar& calendar;

  std::int64_t lastStaffId = 0;  // staff hold ids kAdminId + 1 .. lastStaffId
  std::int64_t departedUserId = 0;
  std::vector<CustomerRow> customers;  // index = id - 1
  std::vector<std::int64_t> busyCustomerIds;
  std::vector<ProjectRow> projects;  // index = id - 1
  std::vector<std::int64_t> busyProjectIds;

  Random rng(Stream stream) const { return Random(seed, stream); }
  std::int64_t now() const { return calendar.todayStartUtc(); }
  std::int64_t today() const { return calendar.todayDays(); }

  // Any existing account, the administrator included.
  std::int64_t anyUser(Random& r) const { return r.between(kAdminId, lastStaffId); }

  // A customer that already existed at that moment; older customers are chosen as often as new.
  std::int64_t customerExistingAt(Random& r, std::int64_t utcSeconds) const {
    auto end = std::upper_bound(customers.begin(), customers.end(), utcSeconds,
                                [](std::int64_t t, const CustomerRow& c) { return t < c.createTime; });
    const auto known = std::max<std::int64_t>(1, end - customers.begin());
    return r.between(1, known);
  }
  bool isBusyCustomer(std::int64_t id) const {
    return std::find(busyCustomerIds.begin(), busyCustomerIds.end(), id) != busyCustomerIds.end();
  }
  bool isBusyProject(std::int64_t id) const {
    return std::find(busyProjectIds.begin(), busyProjectIds.end(), id) != busyProjectIds.end();
  }
  const CustomerRow& customer(std::int64_t id) const { return customers[static_cast<size_t>(id - 1)]; }
  const ProjectRow& project(std::int64_t id) const { return projects[static_cast<size_t>(id - 1)]; }
};

// "staff01", "staff02", …: the user name of the account with that id (the administrator's is "admin").
inline std::string userName(std::int64_t id) {
  if (id == kAdminId) return "admin";
  const std::string number = std::to_string(id - kAdminId);
  return "staff" + std::string(number.size() < 2 ? 2 - number.size() : 0, '0') + number;
}

// Yuan as the ledger stores them, from a whole number of cents.
inline double yuan(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

// An amount of money between lo and hi cents, spread evenly over the orders of magnitude; about
// half are whole yuan and a fifth whole hundreds, as prices usually are.
std::int64_t moneyCents(Random& r, std::int64_t lo, std::int64_t hi);

// count positive parts (count <= total) summing to total exactly.
std::vector<std::int64_t> splitCents(Random& r, std::int64_t total, std::int64_t count);

// Throws when the insert did not get the id the filler counts on: ids are what the rows of the
// later tables refer to.
void expectId(database::Statement& insert, std::int64_t expected, const char* table);

void fillUsers(FillContext& ctx, const std::string& staffHash);
void fillCustomers(FillContext& ctx);
void fillFollows(FillContext& ctx);
void fillQuotes(FillContext& ctx);
void fillProjects(FillContext& ctx);
void fillPlans(FillContext& ctx);
void fillRecords(FillContext& ctx);
void fillLogs(FillContext& ctx);
void fillAttachments(FillContext& ctx);

}  // namespace velmora::stress
