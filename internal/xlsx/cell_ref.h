#pragma once
// Cell references ("D27") to and from column and row numbers. Columns and rows count from 1, as a
// spreadsheet shows them; the last cell of a sheet is XFD1048576.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::xlsx {

inline constexpr std::uint32_t kMaxColumns = 16384;   // XFD
inline constexpr std::uint32_t kMaxRows = 1048576;

// "A" for 1, "Z" for 26, "AA" for 27; the letters read as a base-26 number with A = 1.
std::string columnName(std::uint32_t column);
// "D27" for column 4, row 27.
std::string cellName(std::uint32_t column, std::uint32_t row);

struct CellPosition {
  std::uint32_t column = 0;  // 1-based
  std::uint32_t row = 0;     // 1-based; 0 when the reference named only a column
};

// Reads "B3" (or "$B$3", or "B" alone). Nothing for anything else, and for a reference past the
// last column or row of a sheet.
std::optional<CellPosition> parseCellName(std::string_view text);

}  // namespace velmora::xlsx
