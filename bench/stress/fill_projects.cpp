// Projects, their payment plans and their payment records.
#include <cmath>
#include <cstdio>

#include "base/error.h"
#include "database/sql.h"
#include "fill_context.h"
#include "vocabulary.h"

namespace velmora::stress {

// Draws evenly on a log scale, so small amounts come up as often as large ones: between 100 and
// 1'000'000 cents, half fall below 10'000. lo must be above zero, as its logarithm is taken.
std::int64_t moneyCents(Random& r, std::int64_t lo, std::int64_t hi) {
  const double logLo = std::log(static_cast<double>(lo));
  const double logHi = std::log(static_cast<double>(hi));
  auto cents = static_cast<std::int64_t>(std::exp(logLo + r.unit() * (logHi - logLo)));
  const double roll = r.unit();
  // About a fifth of the amounts drop to a multiple of 10'000 cents: 1'234'567 becomes 1'230'000.
  // An amount too small for that falls through to the next branch and loses just its odd cents.
  if (roll < 0.2 && cents >= 100'000) {
    cents = cents / 10'000 * 10'000;
  } else if (roll < 0.5 && cents >= 100) {
    cents = cents / 100 * 100;
  }
  // Rounding down can slip under lo: with lo 150, a draw of 199 becomes 100 and is lifted back to
  // 150.
  return std::clamp(cents, lo, hi);
}

// The parts add up to total exactly and none is below one cent, which needs count >= 1 and total
// >= count. With total 100, count 3 and weights 1.0, 0.5, 1.0, the 97 cents left over give shares
// of 38 and 19, the last part takes 40, and the result is 39, 20, 41.
std::vector<std::int64_t> splitCents(Random& r, std::int64_t total, std::int64_t count) {
  // Random shares on top of one cent each; what rounding leaves over goes to the last part.
  std::vector<double> weights(static_cast<size_t>(count));
  double sum = 0;
  for (auto& w : weights) sum += (w = 0.5 + r.unit());
  std::vector<std::int64_t> parts(static_cast<size_t>(count), 1);
  std::int64_t left = total - count;
  // Shares are taken from this fixed amount, not from the shrinking left, or later parts would
  // come out smaller than their weights say.
  const std::int64_t spread = left;
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    // The cap by left keeps floating-point error from handing out more than there is, which would
    // push the last part below one cent.
    const auto share = std::min(left, static_cast<std::int64_t>(static_cast<double>(spread) * weights[k] / sum));
    parts[k] += share;
    left -= share;
  }
  parts.back() += left;
  return parts;
}

namespace {

// Spreads items over the given ids uniformly at random; answers the count per project id.
std::vector<std::int64_t> spread(Random& r, std::int64_t items, const std::vector<std::int64_t>& ids,
                                 size_t projectCount, const char* what) {
  // Project ids start at 1, so slot 0 stays unused and counts can be indexed by id.
  std::vector<std::int64_t> counts(projectCount + 1, 0);
  // Without any id the upper bound of the draw below would wrap around. Zero or fewer items need
  // no ids and leave the counts at zero.
  if (items > 0 && ids.empty()) throw Error(std::string("规模过小，无法分配") + what);
  for (std::int64_t i = 0; i < items; ++i) ++counts[static_cast<size_t>(ids[r.between(0, ids.size() - 1)])];
  return counts;
}

}  // namespace

// Runs after fillCustomers, whose rows and busy ids it reads. It appends to ctx.projects in id
// order, so project id sits at index id - 1, which fillPlans and fillRecords count on.
void fillProjects(FillContext& ctx) {
  constexpr const char* kInsert =
      "INSERT INTO project (customer_id, project_name, contract_no, contract_amount, sign_date, owner_user_id, "
      "status, remark, create_time, is_delete) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  static const char* const kStatuses[] = {"洽谈中", "执行中", "已完工", "暂停"};
  // The rows share this stream, so adding or removing a draw in the loop changes the projects that
  // follow under the same seed.
  Random r = ctx.rng(kProjectsStream);
  const std::int64_t n = ctx.targets.projects;
  // The lower bounds 1 and 2 keep the two ids apart in a small set: n = 10 gives 1 and 2, n = 200
  // gives 20 and 40.
  ctx.busyProjectIds = {std::max<std::int64_t>(1, n / 10), std::max<std::int64_t>(2, n / 5)};
  // One busy project is a staff member's and paid in full to the cent over many instalments;
  // the other is the administrator's and still owes.
  const std::int64_t busyCustomers[] = {ctx.busyCustomerIds[0], ctx.busyCustomerIds[2]};

  const std::int64_t start = ctx.now() - 2 * kYear;
  const std::int64_t span = 2 * kYear - kSecondsPerDay;
  ctx.projects.reserve(static_cast<size_t>(n));
  for (std::int64_t id = 1; id <= n; ++id) {
    ProjectRow row;
    // Each id has its own slot of span / n seconds and a random offset inside it, so times never
    // run backwards as ids rise. With span 100 and n 10, id 3 falls between 20 and 29 after start.
    row.createTime = start + (id - 1) * span / n + r.between(0, std::max<std::int64_t>(0, span / n - 1));
    const int busy = id == ctx.busyProjectIds[0] ? 0 : id == ctx.busyProjectIds[1] ? 1 : -1;
    const std::int64_t customerId = busy >= 0 ? busyCustomers[busy] : ctx.customerExistingAt(r, row.createTime);
    const std::int64_t customerOwner = ctx.customer(customerId).owner;
    // A busy project must keep its customer's owner: that is what makes the first a staff member's
    // and the second the administrator's.
    row.owner = busy >= 0 || r.chance(0.9) ? customerOwner : ctx.anyUser(r);
    const char* status = busy >= 0 ? "执行中" : kStatuses[r.weighted({20, 45, 30, 5})];

    const std::int64_t createDay = ctx.calendar.localDay(row.createTime);
    const bool unsigned_ = std::string(status) == "洽谈中" && r.chance(0.6);
    const std::int64_t signDay = std::min(ctx.today(), createDay + r.between(0, 60));
    // An unsigned project has an empty sign_date but still needs a start day: the contract
    // number's year, the plan dates and the payment dates are all taken from it.
    row.startDay = unsigned_ ? createDay : signDay;
    const std::string signDate = unsigned_ ? "" : Calendar::date(signDay);

    // Busy contracts are 3,000,000 yuan plus 1 to 99 cents, so their sums always involve odd
    // cents. About 2% of the others are worth zero, and fillPlans leaves those out.
    row.contractCents = busy >= 0 ? 300'000'000 + r.between(1, 99) : r.chance(0.02) ? 0 : moneyCents(r, 2'000'000, 500'000'000);
    if (busy == 0) {
      row.payment = Payment::Exact;
    } else if (busy == 1) {
      row.payment = Payment::Partial;
    } else if (row.contractCents > 0) {
      static const Payment kPayments[] = {Payment::None, Payment::Partial, Payment::Exact, Payment::Over};
      row.payment = kPayments[r.weighted({20, 50, 22, 8})];
    }

    std::string contractNo;
    if (!r.chance(0.1)) {
      char buf[32];
      // Project 42 starting in 2024 gets HT2024-00042. The remainder keeps the number at five
      // digits, so it repeats after 100000 projects.
      std::snprintf(buf, sizeof buf, "HT%s-%05lld", Calendar::date(row.startDay).substr(0, 4).c_str(),
                    static_cast<long long>(id % 100000));
      contractNo = buf;
    }
    const bool voided = busy < 0 && r.chance(0.03);
    database::Statement insert(ctx.conn, kInsert);
    insert
        .bindAll(customerId, projectName(r), contractNo, yuan(row.contractCents), signDate, row.owner, status,
                 projectRemark(r), Calendar::utcTime(row.createTime), voided ? 1 : 0)
        .run();
    // Plans, logs and the rest refer to a project by its position in ctx.projects, so a row with
    // another id has to stop the fill.
    expectId(insert, id, "project");
    ctx.projects.push_back(row);
  }
}

void fillPlans(FillContext& ctx) {
  constexpr const char* kInsert = "INSERT INTO project_payment_plan (project_id, plan_date, plan_amount) VALUES (?, ?, ?)";
  Random r = ctx.rng(kPlansStream);
  std::vector<std::int64_t> eligible;
  for (size_t i = 0; i < ctx.projects.size(); ++i) {
    const auto id = static_cast<std::int64_t>(i + 1);
    // A zero contract cannot be split into instalments of at least one cent. Busy projects get a
    // fixed count below instead of a random one.
    if (ctx.projects[i].contractCents > 0 && !ctx.isBusyProject(id)) eligible.push_back(id);
  }
  auto counts = spread(r, ctx.targets.plans - 2 * ctx.targets.plansPerBusyProject, eligible, ctx.projects.size(),
                       "回款计划");
  for (auto id : ctx.busyProjectIds) counts[static_cast<size_t>(id)] = ctx.targets.plansPerBusyProject;

  // A project's instalments are entered together when the contract is signed: monthly to
  // half-yearly from the start, the busy ones weekly, so some have fallen due and some have not.
  for (size_t id = 1; id < counts.size(); ++id) {
    const std::int64_t count = counts[id];
    if (count == 0) continue;
    const ProjectRow& p = ctx.project(static_cast<std::int64_t>(id));
    static const int kIntervals[] = {30, 60, 90, 180};
    const int interval = ctx.isBusyProject(static_cast<std::int64_t>(id)) ? 7 : kIntervals[r.weighted({50, 25, 20, 5})];
    const auto parts = splitCents(r, p.contractCents, count);
    for (std::int64_t k = 0; k < count; ++k) {
      database::Statement insert(ctx.conn, kInsert);
      // The first instalment falls one interval after the start: at 30 days, they are due on days
      // 30, 60, 90 and so on.
      insert.bindAll(static_cast<std::int64_t>(id), Calendar::date(p.startDay + (k + 1) * interval),
                     yuan(parts[static_cast<size_t>(k)]))
          .run();
    }
  }
}

// Works like fillPlans, but the amount split is what was paid, and the rows of all projects are
// gathered first so they can be inserted by date.
void fillRecords(FillContext& ctx) {
  constexpr const char* kInsert =
      "INSERT INTO project_payment_record (project_id, real_date, real_amount, remark) VALUES (?, ?, ?, ?)";
  Random r = ctx.rng(kRecordsStream);
  std::vector<std::int64_t> paying;
  for (size_t i = 0; i < ctx.projects.size(); ++i) {
    const auto id = static_cast<std::int64_t>(i + 1);
    if (ctx.projects[i].payment != Payment::None && !ctx.isBusyProject(id)) paying.push_back(id);
  }
  auto counts = spread(r, ctx.targets.records - 2 * ctx.targets.recordsPerBusyProject, paying, ctx.projects.size(),
                       "回款记录");
  for (auto id : ctx.busyProjectIds) counts[static_cast<size_t>(id)] = ctx.targets.recordsPerBusyProject;

  struct Record {
    std::int64_t day;
    std::int64_t projectId;
    std::int64_t cents;
    std::string remark;
  };
  std::vector<Record> rows;
  rows.reserve(static_cast<size_t>(ctx.targets.records));
  for (size_t id = 1; id < counts.size(); ++id) {
    const std::int64_t count = counts[id];
    if (count == 0) continue;
    const ProjectRow& p = ctx.projects[id - 1];
    // Paid in full to the cent, over-paid by a little, or part paid. Sums of many amounts with
    // cents are where float noise would leave a paid project owing.
    std::int64_t total = p.contractCents;
    // At least one cent is added, so the project really is over-paid. For 10'000'000 cents, draws
    // of 3 and 50 add 300'050.
    if (p.payment == Payment::Over) total += std::max<std::int64_t>(1, p.contractCents * r.between(1, 10) / 100 + r.between(0, 99));
    // Stays below the contract: even the smallest drawn one, 2'000'000 cents, reaches at most
    // 1'900'099.
    if (p.payment == Payment::Partial) total = p.contractCents * r.between(10, 95) / 100 + r.between(0, 99);
    // splitCents needs at least one cent for each record.
    total = std::max(total, count);
    const auto parts = splitCents(r, total, count);
    std::vector<std::int64_t> days(static_cast<size_t>(count));
    for (auto& d : days) d = r.between(p.startDay, std::max(p.startDay, ctx.today()));
    // Sorted so that the k passed to recordRemark follows the payment dates. The stable sort below
    // keeps this order for payments on the same day.
    std::sort(days.begin(), days.end());
    for (std::int64_t k = 0; k < count; ++k) {
      rows.push_back({days[static_cast<size_t>(k)], static_cast<std::int64_t>(id), parts[static_cast<size_t>(k)],
                      recordRemark(r, static_cast<int>(k), static_cast<int>(count))});
    }
  }
  // Money comes in over time from many projects at once: rows go in by date.
  std::stable_sort(rows.begin(), rows.end(), [](const Record& a, const Record& b) { return a.day < b.day; });
  for (const Record& row : rows) {
    database::Statement insert(ctx.conn, kInsert);
    insert.bindAll(row.projectId, Calendar::date(row.day), yuan(row.cents), row.remark).run();
  }
}

}  // namespace velmora::stress
