#pragma once
// The stress set: a realistic, seeded ledger written through the real schema, the reference data
// for the list, detail, search, dashboard, export and backup benchmarks.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar.h"
#include "database/database.h"

namespace velmora::stress {

// Rows per table, and the rows given to the few records that detail benchmarks open.
struct Targets {
  std::int64_t staff = 19;  // besides the administrator that Init seeds; never scaled
  std::int64_t customers = 200'000;
  std::int64_t follows = 1'000'000;
  std::int64_t quotes = 100'000;
  std::int64_t projects = 50'000;
  std::int64_t plans = 300'000;
  std::int64_t records = 300'000;
  std::int64_t logs = 100'000;
  std::int64_t attachments = 20'000;
  // Three customers get this many follow-ups each, two projects this many plans and records.
  std::int64_t followsPerBusyCustomer = 2'000;
  std::int64_t plansPerBusyProject = 200;
  std::int64_t recordsPerBusyProject = 200;
  std::int64_t logsPerBusyProject = 100;
  std::int64_t attachmentsPerBusyProject = 20;
};

inline constexpr double kMinScale = 0.001;
inline constexpr double kMaxScale = 20.0;

// The full set's figures times scale (kMinScale to kMaxScale), each at least 1; staff stay 19.
Targets targetsFor(double scale);

inline constexpr const char* kStaffPassword = "stress123";

struct BusyRecord {
  std::int64_t id = 0;
  std::string ownerName;
};

struct FillResult {
  std::vector<BusyRecord> busyCustomers;  // the customers with followsPerBusyCustomer follow-ups
  std::vector<BusyRecord> busyProjects;   // the projects with plansPerBusyProject plans and records
  std::int64_t departedUserId = 0;        // owner id of the customers whose owner no longer exists
};

// Fills the database that Init has just created (only the seeded administrator in it) in one
// transaction. The journal is kept in memory and not synced while filling; the write-ahead
// journal is restored at the end, so the file is a normal database of the program.
// Throws velmora::Error when the database is not fresh or a write fails.
// progress hears each step's name and seconds as it ends.
using Progress = std::function<void(std::string_view step, double seconds)>;
FillResult fillStressSet(std::uint64_t seed, const Targets& targets, const Calendar& calendar,
                         const Progress& progress);

}  // namespace velmora::stress
