#pragma once
// Money is yuan held as a double, but it means yuan with cents: an amount is rounded to whole
// cents when the service accepts it, and sums, differences and "still owed" tests are taken in
// whole cents, so ten receipts of 0.10 pay 1.00 in full and float noise never leaves a paid
// project owing.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace velmora::model {

inline std::int64_t toCents(double yuan) { return std::llround(yuan * 100.0); }
inline double fromCents(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

// Past 2^53 cents a double holds no cents to round to, and whole cents would overflow 64 bits.
inline bool holdsCents(double yuan) { return std::fabs(yuan * 100.0) < 9007199254740992.0; }

// The amount in whole cents, half away from zero, rounded as the decimal that was written: the
// shortest decimal that reads back as this double (12.345, not the 12.34499… it holds) decides,
// so 12.345 gives 12.35 and 1.005 gives 1.01. Zero is +0. NaN, infinities and amounts past
// holdsCents pass unchanged, for the checks to judge.
inline double roundToCents(double yuan) {
  if (!holdsCents(yuan)) return yuan;  // also false for NaN and infinities
  // Fixed notation of the smallest double needs a little over 320 characters.
  char text[400];
  const auto [end, error] = std::to_chars(text, text + sizeof text, yuan, std::chars_format::fixed);
  if (error != std::errc()) return fromCents(toCents(yuan));
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  std::int64_t cents = 0;
  for (; p != end && *p != '.'; ++p) cents = cents * 10 + (*p - '0');
  int fraction[3] = {0, 0, 0};  // tenths, hundredths, thousandths
  if (p != end) ++p;            // the point
  for (int i = 0; i < 3 && p != end; ++i, ++p) fraction[i] = *p - '0';
  cents = cents * 100 + fraction[0] * 10 + fraction[1] + (fraction[2] >= 5 ? 1 : 0);
  return fromCents(negative ? -cents : cents);
}

// What is still owed on a contract: contract minus paid, never below 0.
inline double dueAmount(double contractAmount, double paidAmount) {
  // Amounts past whole cents are compared as they are.
  if (!holdsCents(contractAmount) || !holdsCents(paidAmount)) {
    const double due = contractAmount - paidAmount;
    return due > 0 ? due : 0.0;
  }
  const std::int64_t due = toCents(contractAmount) - toCents(paidAmount);
  return due > 0 ? fromCents(due) : 0.0;
}

}  // namespace velmora::model
