// Follow-ups and quotations of the customers.
#include "database/sql.h"
#include "fill_context.h"
#include "vocabulary.h"

namespace velmora::stress {

void fillFollows(FillContext& ctx) {
  constexpr const char* kInsert =
      "INSERT INTO customer_follow (customer_id, follow_time, follow_type, content, next_visit_time, "
      "attachment_path, create_user_id) VALUES (?, ?, ?, ?, ?, ?, ?)";
  Random r = ctx.rng(kFollowsStream);
  const std::int64_t total = ctx.targets.follows;
  const std::int64_t busyTotal = 3 * ctx.targets.followsPerBusyCustomer;
  const std::int64_t start = ctx.now() - 2 * kYear;
  const std::int64_t span = 2 * kYear - 60;

  std::int64_t nextBusy = 0;  // the next of the busy customers' rows, spread evenly over the stream
  std::int64_t busyLastTime[3] = {0, 0, 0};
  std::int64_t previousCustomer = 0, previousTime = 0;
  for (std::int64_t i = 0; i < total; ++i) {
    // Rows are written in time order, as users add them; a few are out of order (entered late,
    // or a clock set wrong) and a few share the second of another follow-up of the same customer,
    // so "latest" has to break ties by id.
    std::int64_t time = start + i * span / total + r.between(0, std::max<std::int64_t>(0, span / total - 1));
    std::int64_t customerId = 0;
    const bool busy = nextBusy < busyTotal && i == nextBusy * total / busyTotal;
    if (busy) {
      const auto k = static_cast<size_t>(nextBusy % 3);
      customerId = ctx.busyCustomerIds[k];
      if (busyLastTime[k] != 0 && r.chance(0.03)) time = busyLastTime[k];
      busyLastTime[k] = time;
      ++nextBusy;
    } else if (previousCustomer != 0 && r.chance(0.015)) {
      customerId = previousCustomer;
      time = previousTime;
    } else {
      // The busy customers get exactly their share, so a detail benchmark knows what it reads.
      do {
        customerId = ctx.customerExistingAt(r, time);
      } while (ctx.isBusyCustomer(customerId));
      if (r.chance(0.03)) time = std::max(ctx.customer(customerId).createTime, time - r.between(3600, 30 * kSecondsPerDay));
    }
    previousCustomer = busy ? 0 : customerId;
    previousTime = time;

    const std::string type = followType(r);
    const std::string content = followContent(r, type);
    const std::string nextVisit = r.chance(1.0 / 3) ? Calendar::date(ctx.today() + r.between(-60, 60)) : "";
    const std::string attachment = r.chance(0.03) ? "D:\\客户资料\\IMG_" + std::to_string(r.between(1000, 9999)) + ".jpg" : "";
    const std::int64_t creator = r.chance(0.85) ? ctx.customer(customerId).owner : ctx.anyUser(r);
    database::Statement insert(ctx.conn, kInsert);
    insert.bindAll(customerId, Calendar::utcTime(time), type, content, nextVisit, attachment, creator).run();
  }
}

void fillQuotes(FillContext& ctx) {
  constexpr const char* kInsert =
      "INSERT INTO customer_quote (customer_id, quote_name, quote_amount, quote_date, version, file_path, "
      "create_user_id) VALUES (?, ?, ?, ?, ?, ?, ?)";
  Random r = ctx.rng(kQuotesStream);
  const auto customers = static_cast<std::int64_t>(ctx.customers.size());
  for (std::int64_t i = 0; i < ctx.targets.quotes; ++i) {
    const std::int64_t customerId = r.between(1, customers);
    const CustomerRow& c = ctx.customer(customerId);
    const std::string name = quoteName(r);
    const std::int64_t cents = r.chance(0.02) ? 0 : moneyCents(r, 50'000, 300'000'000);
    const std::string date =
        r.chance(0.05) ? "" : Calendar::date(r.between(ctx.calendar.localDay(c.createTime), ctx.today()));
    const std::string file = r.chance(0.4) ? "D:\\报价\\" + name + ".xlsx" : "";
    const std::int64_t creator = r.chance(0.9) ? c.owner : ctx.anyUser(r);
    database::Statement insert(ctx.conn, kInsert);
    insert.bindAll(customerId, name, yuan(cents), date, quoteVersion(r), file, creator).run();
  }
}

}  // namespace velmora::stress
