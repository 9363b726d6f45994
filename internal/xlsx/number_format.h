#pragma once
// A cell's number as a spreadsheet shows it under its number format. General shows integers in
// full (a phone number typed as a number) and other values to 15 significant digits, so float
// noise such as 0.30000000000000004 shows as 0.3; dates show as YYYY-MM-DD. Fixed decimals,
// thousands separators, percentages, scientific notation and literal text around the number are
// honoured; what is rarer (fractions, conditions, colours) falls back to General.
#include <string>
#include <string_view>

namespace velmora::xlsx {

struct NumberFormat {
  enum class Kind { General, Date, DateTime, Time, Number, Scientific };
  Kind kind = Kind::General;
  int decimals = 0;
  bool thousands = false;
  bool percent = false;
  std::string prefix;
  std::string suffix;
};

// The format of a built-in id (0 to 163), or of a workbook's own format code when it has one.
NumberFormat builtInFormat(int id);
NumberFormat parseFormatCode(std::string_view code);

std::string formatGeneral(double value);
// date1904: the workbook counts days from 1904-01-01 instead of 1900-01-01.
std::string formatNumber(double value, const NumberFormat& format, bool date1904);

}  // namespace velmora::xlsx
