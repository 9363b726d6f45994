// The width of a money column: "¥-999,999,999.99" in tabular digits is 102 px at the tables' 13 px
// (measured in Chromium with Noto Sans CJK SC), plus the cell's padding (12 px a side, 8 px in the
// kit's small tables) and a few pixels for a face whose digits run a little wider.
const WIDE = 134
const SMALL = 124

export const moneyColumnWidth = (small) => (small ? SMALL : WIDE)
