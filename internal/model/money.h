#pragma once
// Money is yuan held as a double, but it means yuan with cents: sums, differences and "still
// owed" tests are taken in whole cents, so ten receipts of 0.10 pay 1.00 in full and float noise
// never leaves a paid project owing.
#include <cmath>
#include <cstdint>

namespace velmora::model {

inline std::int64_t toCents(double yuan) { return std::llround(yuan * 100.0); }
inline double fromCents(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

// What is still owed on a contract: contract minus paid, never below 0.
inline double dueAmount(double contractAmount, double paidAmount) {
  // Past 2^53 cents a double holds no cents to round to, and whole cents would overflow 64 bits:
  // such amounts are compared as they are.
  constexpr double kExactCents = 9007199254740992.0;
  if (!(std::fabs(contractAmount * 100.0) < kExactCents) || !(std::fabs(paidAmount * 100.0) < kExactCents)) {
    const double due = contractAmount - paidAmount;
    return due > 0 ? due : 0.0;
  }
  const std::int64_t due = toCents(contractAmount) - toCents(paidAmount);
  return due > 0 ? fromCents(due) : 0.0;
}

}  // namespace velmora::model
