/*
 * Turns date and time text into UTC microseconds and back. Both parsers move one Cursor through
 * the text from left to right, date first, then clock, then offset, and accept it only if nothing
 * is left over. The readers return false on the first mismatch and may leave the cursor part-way,
 * so a failed attempt is dropped, not resumed. Formatting needs no cursor: it splits the instant
 * into a calendar day and the time within that day.
 */
#include "base/timestamp.h"

#include <cstdio>

namespace velmora {
namespace {

using namespace std::chrono;

// A small cursor over the text; each reader either consumes what it expects or fails.
struct Cursor {
  std::string_view s;
  size_t pos = 0;

  bool done() const { return pos == s.size(); }
  bool literal(char c) {
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Reads exactly count ASCII digits. On failure neither pos nor out changes, since both are
  // written only after the whole run has passed.
  bool digits(int count, int& out) {
    if (pos + count > s.size()) return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
      char c = s[pos + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    pos += count;
    out = v;
    return true;
  }
};

bool readDate(Cursor& c, sys_days& out) {
  int y, m, d;
  if (!c.digits(4, y) || !c.literal('-') || !c.digits(2, m) || !c.literal('-') || !c.digits(2, d)) return false;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  // Refuses days the month lacks: 2025-02-30 passes the digit checks, but converting it unchecked
  // would roll over to 2 March.
  if (!ymd.ok()) return false;
  out = sys_days{ymd};
  return true;
}

bool readClock(Cursor& c, bool withSeconds, microseconds& out) {
  int h, mi, sec = 0;
  if (!c.digits(2, h) || !c.literal(':') || !c.digits(2, mi)) return false;
  if (h > 23 || mi > 59) return false;
  long long micros = 0;
  if (withSeconds) {
    // Seconds stop at 59, so a leap second written as :60 is refused.
    if (!c.literal(':') || !c.digits(2, sec) || sec > 59) return false;
    if (c.literal('.')) {
      int n = 0;
      long long scale = 100000;
      while (c.pos < c.s.size() && c.s[c.pos] >= '0' && c.s[c.pos] <= '9') {
        // Each digit weighs a tenth of the one before: ".25" gives 2*100000 + 5*10000 = 250000.
        // After six digits scale is 0, so further digits are consumed but cut off, not rounded.
        if (scale > 0) micros += (c.s[c.pos] - '0') * scale;
        scale /= 10;
        ++c.pos;
        ++n;
      }
      if (n == 0) return false;
    }
  }
  out = hours{h} + minutes{mi} + seconds{sec} + microseconds{micros};
  return true;
}

bool readOffset(Cursor& c, minutes& out) {
  int sign;
  if (c.literal('+')) {
    sign = 1;
  } else if (c.literal('-')) {
    sign = -1;
  } else {
    return false;
  }
  int h, m;
  if (!c.digits(2, h) || !c.literal(':') || !c.digits(2, m) || h > 23 || m > 59) return false;
  // The sign covers hours and minutes together: -05:30 gives -330.
  out = minutes{sign * (h * 60 + m)};
  return true;
}

struct Form {
  char separator;  // ' ', 'T' or 0 for the date alone
  bool seconds;
  bool offset;
};

constexpr Form kForms[] = {
    {' ', true, true}, {'T', true, true}, {' ', true, false}, {'T', true, false},
    {' ', false, false}, {'T', false, false}, {0, false, false},
};

std::optional<Microseconds> tryForm(std::string_view text, const Form& form) {
  Cursor c{text};
  sys_days day;
  if (!readDate(c, day)) return std::nullopt;
  microseconds clock{0};
  minutes offset{0};
  if (form.separator != 0) {
    if (!c.literal(form.separator) || !readClock(c, form.seconds, clock)) return std::nullopt;
    if (form.offset && !readOffset(c, offset)) return std::nullopt;
  }
  if (!c.done()) return std::nullopt;
  // Local time minus its offset is UTC: 08:30 at +08:00 becomes 00:30.
  return Microseconds{day} + clock - offset;
}

}  // namespace

std::optional<Microseconds> parseStoredTime(std::string_view text) {
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  // Every form must consume the whole text, so a shorter form can't match just the start of a
  // longer one.
  for (const Form& form : kForms) {
    if (auto t = tryForm(text, form)) return t;
  }
  return std::nullopt;
}

std::optional<Microseconds> parseRfc3339(std::string_view text) {
  Cursor c{text};
  sys_days day;
  microseconds clock{0};
  minutes offset{0};
  if (!readDate(c, day)) return std::nullopt;
  if (!(c.literal('T') || c.literal('t')) || !readClock(c, true, clock)) return std::nullopt;
  // After Z the offset stays zero; without it a numeric offset is required, unlike in stored text.
  if (!(c.literal('Z') || c.literal('z')) && !readOffset(c, offset)) return std::nullopt;
  if (!c.done()) return std::nullopt;
  return Microseconds{day} + clock - offset;
}

std::string formatRfc3339(Microseconds t) {
  // floor keeps the time of day non-negative before 1970: -1 microsecond falls on 1969-12-31 at
  // 23:59:59.999999.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<microseconds> hms{t - day};
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                        static_cast<int>(hms.seconds().count()));
  std::string out(buf, n);
  long long frac = hms.subseconds().count();
  if (frac != 0) {
    char f[8];
    // Leading zeros hold the place value: 1500 microseconds print as "001500", then trim to
    // "0015".
    std::snprintf(f, sizeof f, "%06lld", frac);
    std::string fraction(f);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    out += '.';
    out += fraction;
  }
  out += 'Z';
  return out;
}

}  // namespace velmora
