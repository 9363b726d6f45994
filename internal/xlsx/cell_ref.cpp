/*
 * Converts column numbers to letters and back in a base 26 that has no zero digit, with the row
 * number as plain decimal after them.
 */
#include "xlsx/cell_ref.h"

namespace velmora::xlsx {

std::string columnName(std::uint32_t column) {
  std::string reversed;
  while (column > 0) {
    // Taking one off maps 1..26 to A..Z: 28 gives B, then 27 / 26 = 1 gives A, reversed to "AB".
    // Column 0 gives an empty name.
    const std::uint32_t digit = (column - 1) % 26;
    reversed += static_cast<char>('A' + digit);
    column = (column - 1) / 26;
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

std::string cellName(std::uint32_t column, std::uint32_t row) { return columnName(column) + std::to_string(row); }

std::optional<CellPosition> parseCellName(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '$') ++i;
  CellPosition pos;
  const std::size_t lettersStart = i;
  while (i < text.size()) {
    char ch = text[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (ch < 'A' || ch > 'Z') break;
    pos.column = pos.column * 26 + static_cast<std::uint32_t>(ch - 'A' + 1);
    // Checked after each letter, so a long run of letters cannot overflow the number.
    if (pos.column > kMaxColumns) return std::nullopt;
    ++i;
  }
  if (i == lettersStart) return std::nullopt;
  if (i < text.size() && text[i] == '$') ++i;
  const std::size_t digitsStart = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    pos.row = pos.row * 10 + static_cast<std::uint32_t>(text[i] - '0');
    if (pos.row > kMaxRows) return std::nullopt;
    ++i;
  }
  if (i != text.size()) return std::nullopt;
  // A row of 0 is kept for "B" alone; a written "B0" is refused.
  if (i > digitsStart && pos.row == 0) return std::nullopt;
  return pos;
}

}  // namespace velmora::xlsx
