#pragma once
// Text as a workbook's XML carries it, so that a spreadsheet shows exactly the text given:
// & < > " as entities; characters XML 1.0 cannot hold (controls other than tab and line feed, a
// carriage return, which XML would turn into a line feed, U+FFFE and U+FFFF) as _xHHHH_, the
// spreadsheets' own escape; an underscore that could read as the start of such an escape (one
// before x and four hex digits) as _x005F_; bytes that are not UTF-8 as U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::xlsx {

// Appends the first maxCodePoints code points of text (a byte that is not UTF-8 counts as one),
// escaped, to out.
void appendCellText(std::string& out, std::string_view text, std::size_t maxCodePoints);

// True when text starts or ends with white space, which XML keeps only when told to.
bool needsPreservedSpace(std::string_view text);

}  // namespace velmora::xlsx
