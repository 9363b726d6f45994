/*
 * Turns the number of a cell into the text a reader sees. A NumberFormat, made from a built-in id
 * or by parsing a format code, is plain data that formatNumber later combines with a value. The
 * kind picks the path: fixed decimals are rounded here on decimal digits, scientific notation goes
 * through printf, and dates and times are computed from a day count. A value the date path refuses
 * is shown as General. Nothing here keeps state between calls.
 */
#include "xlsx/number_format.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velmora::xlsx {
namespace {

using Kind = NumberFormat::Kind;

// ASCII only and independent of the locale, so the bytes of UTF-8 text pass through unchanged.
char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// The first section of a format code (the one for positive numbers).
std::string_view firstSection(std::string_view code) {
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (code[i] == '\\') {
      ++i;
    } else if (code[i] == '"') {
      quoted = !quoted;
    } else if (code[i] == ';' && !quoted) {
      return code.substr(0, i);
    }
  }
  return code;
}

// Takes whole digits alone, without sign or point. A comma follows a digit when a positive
// multiple of 3 digits comes after it: 1234567 has 6 left after the 1 and 3 after the 4, giving
// 1,234,567.
std::string withThousands(const std::string& digits) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[i];
    if (i + 1 < n && (n - i - 1) % 3 == 0) out += ',';
  }
  return out;
}

// |value| with `decimals` places, rounded half away from zero on its 15 significant digits, as a
// spreadsheet shows it: 1.005 (stored as 1.00499999…) shows as 1.01, where printf, rounding the
// binary value, gives 1.00.
std::string roundedDecimal(double value, int decimals) {
  char buf[64];
  // One digit, a point and 14 more make the 15 significant digits; 1.005 prints as
  // 1.00500000000000e+00. The slicing below counts on a digit in first place, so the value must
  // not be negative.
  std::snprintf(buf, sizeof buf, "%.14e", value);
  const std::string sci = buf;
  const auto e = sci.find('e');
  std::string digits = sci.substr(0, 1) + sci.substr(2, e - 2);  // 15 digits
  const int exponent = std::atoi(sci.c_str() + e + 1);
  std::string whole, fraction;
  if (exponent >= 0) {
    if (static_cast<std::size_t>(exponent + 1) >= digits.size()) {
      whole = digits + std::string(static_cast<std::size_t>(exponent + 1) - digits.size(), '0');
    } else {
      whole = digits.substr(0, static_cast<std::size_t>(exponent + 1));
      // 1234.5 has exponent 3: four digits go to the whole part, the other eleven to the fraction.
      fraction = digits.substr(static_cast<std::size_t>(exponent + 1));
    }
  } else {
    whole = "0";
    // 0.05 has exponent -2, so one zero goes before the digits.
    fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  const auto places = static_cast<std::size_t>(decimals);
  // Must be read before the resize, which cuts off the digit that decides.
  const bool roundUp = fraction.size() > places && fraction[places] >= '5';
  fraction.resize(places, '0');
  // The parts are joined so a carry can cross the point: 9.995 at 2 places is 999, rounds up to
  // 1000 and splits again as 10.00.
  std::string number = whole + fraction;
  if (roundUp) {
    std::size_t i = number.size();
    while (i > 0) {
      --i;
      if (number[i] == '9') {
        number[i] = '0';
      } else {
        ++number[i];
        break;
      }
      if (i == 0) number.insert(number.begin(), '1');
    }
  }
  // Counted from the right, since a carry may have added a digit in front.
  const std::size_t wholeDigits = number.size() - places;
  std::string out = number.substr(0, wholeDigits);
  const auto firstNonZero = out.find_first_not_of('0');
  out = firstNonZero == std::string::npos ? "0" : out.substr(firstNonZero);
  if (places > 0) out += "." + number.substr(wholeDigits);
  return out;
}

std::string formatFixed(double value, const NumberFormat& f) {
  // Scaled before rounding, so the decimals are places of the percentage: 0.1234 with one decimal
  // shows 12.3%.
  if (f.percent) value *= 100;
  std::string text = roundedDecimal(std::fabs(value), f.decimals);
  if (f.thousands) {
    const auto dot = text.find('.');
    text = withThousands(text.substr(0, dot)) + (dot == std::string::npos ? "" : text.substr(dot));
  }
  // Decided on the rounded text, so -0.001 at 2 places shows 0.00 without a minus.
  const bool negative = value < 0 && text.find_first_not_of("0.,") != std::string::npos;
  return (negative ? "-" : "") + f.prefix + text + (f.percent ? "%" : "") + f.suffix;
}

// printf supplies the sign, so a minus stands after the prefix here, where formatFixed puts it
// before.
std::string formatScientific(double value, const NumberFormat& f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*E", f.decimals, value);
  return f.prefix + buf + f.suffix;
}

// A serial day number as a civil date and time. Day 60 of the 1900 system is the 29 February
// 1900 that never was; spreadsheets keep it, so days before it are one day later than plain
// counting from 1899-12-30 gives.
bool serialToText(double serial, Kind kind, bool date1904, std::string& out) {
  // Written as a negation so that NaN is refused too. The bound is the day after 9999-12-31 in the
  // 1900 system.
  if (!(serial >= 0) || serial >= 2958466) return false;
  // Rounded to whole seconds before the split, so a time just short of midnight carries into the
  // next day: 1.999999 becomes 172800 seconds, day 2 at 00:00:00.
  const long long seconds = std::llround(serial * 86400.0);
  long long days = seconds / 86400;
  const long long secondsOfDay = seconds % 86400;
  using namespace std::chrono;
  char buf[64];
  std::string datePart;
  if (!date1904 && days == 60) {
    datePart = "1900-02-29";
  } else {
    sys_days epoch = date1904 ? sys_days(year{1904} / January / 1) : sys_days(year{1899} / December / 30);
    // Serial 1 becomes 2 days after 1899-12-30, which is 1900-01-01; serial 59 gives 1900-02-28
    // and serial 61, left alone, 1900-03-01.
    if (!date1904 && days < 60) ++days;
    const year_month_day ymd{epoch + std::chrono::days{days}};
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    datePart = buf;
  }
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", secondsOfDay / 3600, secondsOfDay / 60 % 60,
                secondsOfDay % 60);
  const std::string timePart = buf;
  if (kind == Kind::Date) out = datePart;
  else if (kind == Kind::Time) out = timePart;
  else out = datePart + " " + timePart;
  return true;
}

// Case-insensitive "does text at i start with word".
bool startsWordAt(std::string_view text, std::size_t i, std::string_view word) {
  // i must not lie past the end of text, or the unsigned subtraction wraps.
  if (text.size() - i < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (lower(text[i + k]) != lower(word[k])) return false;
  }
  return true;
}

}  // namespace

NumberFormat builtInFormat(int id) {
  NumberFormat f;
  switch (id) {
    case 1: f.kind = Kind::Number; break;
    case 2: f.kind = Kind::Number; f.decimals = 2; break;
    case 3: f.kind = Kind::Number; f.thousands = true; break;
    case 4: f.kind = Kind::Number; f.thousands = true; f.decimals = 2; break;
    case 9: f.kind = Kind::Number; f.percent = true; break;
    case 10: f.kind = Kind::Number; f.percent = true; f.decimals = 2; break;
    case 11: f.kind = Kind::Scientific; f.decimals = 2; break;
    case 37: case 38: f.kind = Kind::Number; f.thousands = true; break;
    case 39: case 40: f.kind = Kind::Number; f.thousands = true; f.decimals = 2; break;
    case 48: f.kind = Kind::Scientific; f.decimals = 1; break;
    // These ids differ in layout, but serialToText has one layout for dates, so the kind is all
    // that is kept.
    case 14: case 15: case 16: case 17: case 27: case 28: case 29: case 30: case 31: case 36:
    case 50: case 51: case 52: case 53: case 54: case 57: case 58:
      f.kind = Kind::Date;
      break;
    case 22: f.kind = Kind::DateTime; break;
    case 18: case 19: case 20: case 21: case 32: case 33: case 34: case 35: case 45: case 46: case 47:
    case 55: case 56:
      f.kind = Kind::Time;
      break;
    default: break;
  }
  return f;
}

NumberFormat parseFormatCode(std::string_view code) {
  const std::string_view section = firstSection(code);
  NumberFormat f;
  bool hasDate = false, hasTime = false, hasDigits = false, afterDot = false, scientific = false;
  bool seenPlaceholder = false, hasYearOrDay = false;
  std::string literal;
  for (std::size_t i = 0; i < section.size(); ++i) {
    const char ch = section[i];
    const char lc = lower(ch);
    if (ch == '"') {
      const auto close = section.find('"', i + 1);
      const std::size_t endAt = close == std::string_view::npos ? section.size() : close;
      literal += section.substr(i + 1, endAt - i - 1);
      i = endAt;
      continue;
    }
    if (ch == '\\' && i + 1 < section.size()) {
      literal += section[++i];
      continue;
    }
    if (ch == '_' || ch == '*') {  // a space the width of the next character; a fill
      ++i;
      continue;
    }
    if (ch == '[') {
      const auto close = section.find(']', i);
      if (close == std::string_view::npos) break;
      const std::string_view inside = section.substr(i + 1, close - i - 1);
      if (!inside.empty() && (lower(inside[0]) == 'h' || lower(inside[0]) == 'm' || lower(inside[0]) == 's')) {
        hasTime = true;
      } else if (inside.size() > 1 && inside[0] == '$') {
        // A currency tag [$¥-804]: the symbol is shown, the locale after "-" is not.
        const auto dash = inside.find('-');
        // A tag with a locale alone, [$-804], has its dash right after the $ and so adds nothing.
        literal += inside.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1);
      }
      i = close;
      continue;
    }
    if (startsWordAt(section, i, "general")) {
      i += 6;
      continue;
    }
    // Tested before the single letters, or its "m" would count as a month.
    if (startsWordAt(section, i, "am/pm")) {
      i += 4;
      hasTime = true;
      continue;
    }
    if (lc == 'y' || lc == 'd') { hasDate = true; hasYearOrDay = true; continue; }
    if (lc == 'h' || lc == 's') { hasTime = true; continue; }
    if (lc == 'm') {
      hasDate = true;  // a month unless hours or seconds stand beside it; see below
      continue;
    }
    if (ch == '0' || ch == '#' || ch == '?') {
      if (!seenPlaceholder) f.prefix = literal, literal.clear();
      seenPlaceholder = true;
      hasDigits = true;
      if (afterDot) ++f.decimals;
      continue;
    }
    if (ch == '.' && hasDigits && !scientific) { afterDot = true; continue; }
    if (ch == ',' && hasDigits && !afterDot) { f.thousands = true; continue; }
    if (ch == '%') { f.percent = true; continue; }
    // The sign and digits of the exponent are consumed here, so 0.00E+00 keeps 2 decimals and no
    // stray "+" reaches the suffix.
    if ((ch == 'E' || ch == 'e') && hasDigits) {
      scientific = true;
      f.decimals = afterDot ? f.decimals : 0;
      afterDot = false;
      if (i + 1 < section.size() && (section[i + 1] == '+' || section[i + 1] == '-')) ++i;
      while (i + 1 < section.size() && (section[i + 1] == '0' || section[i + 1] == '#')) ++i;
      continue;
    }
    literal += ch;
  }
  // Dates and times win over digits, because a code such as ss.000 holds placeholders too; the
  // prefix those left behind is cleared.
  if (hasTime || hasDate) {
    // "m" beside "h" or "s" is minutes: a code of hours, minutes and seconds alone is a time.
    if (!hasYearOrDay && hasTime) f.kind = Kind::Time;
    else f.kind = hasTime ? Kind::DateTime : Kind::Date;
    f.prefix.clear();
    return f;
  }
  if (!hasDigits) return NumberFormat{};  // "General", "@", text only
  f.suffix = literal;
  f.kind = scientific ? Kind::Scientific : Kind::Number;
  return f;
}

std::string formatGeneral(double value) {
  if (!std::isfinite(value)) return "#NUM!";
  char buf[64];
  // Integers that a double holds exactly are shown digit for digit.
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    // Negative zero equals 0, so it is replaced here and does not print as "-0".
    std::snprintf(buf, sizeof buf, "%.0f", value == 0 ? 0.0 : value);
    return buf;
  }
  // Trailing zeros are dropped, and very large or small values take an exponent: 1e20 shows as
  // 1E+20.
  std::snprintf(buf, sizeof buf, "%.15G", value);
  return buf;
}

std::string formatNumber(double value, const NumberFormat& format, bool date1904) {
  if (!std::isfinite(value)) return "#NUM!";
  switch (format.kind) {
    case Kind::General: return formatGeneral(value);
    case Kind::Number: return formatFixed(value, format);
    case Kind::Scientific: return formatScientific(value, format);
    case Kind::Date:
    case Kind::DateTime:
    case Kind::Time: {
      std::string text;
      if (serialToText(value, format.kind, date1904, text)) return text;
      return formatGeneral(value);
    }
  }
  return formatGeneral(value);
}

}  // namespace velmora::xlsx
