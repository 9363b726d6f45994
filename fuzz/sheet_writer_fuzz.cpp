// The sheet writer on cell text from outside (a ledger's names may hold any bytes): each text,
// however odd its code points or broken its UTF-8, is written into a workbook that our reader
// reads back as the same text, or, for bytes that are not UTF-8, as text with one U+FFFD for each
// such byte and everything else kept. Never a crash or a workbook that does not read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fuzz_home.h"
#include "xlsx/sheet_writer.h"
#include "xlsx/workbook_reader.h"

namespace {

// Splits the input into cells at 0x1E (a record separator no test text needs).
std::vector<std::string> cellsOf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> cells(1);
  for (std::size_t i = 0; i < size && cells.size() < 64; ++i) {
    if (data[i] == 0x1E) {
      cells.emplace_back();
    } else {
      cells.back() += static_cast<char>(data[i]);
    }
  }
  return cells;
}

// The text with each byte that does not start a well-formed UTF-8 sequence as U+FFFD, decoded by
// the table of well-formed sequences (Unicode's Table 3-7), independently of the writer.
std::string shown(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
    if (i + k >= text.size()) return false;
    const auto b = static_cast<unsigned char>(text[i + k]);
    return b >= lo && b <= hi;
  };
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    if (b < 0x80) n = 1;
    else if (b >= 0xC2 && b <= 0xDF && in(1, 0x80, 0xBF)) n = 2;
    else if (b == 0xE0 && in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF)) n = 3;
    else if (((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) && in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF)) n = 3;
    else if (b == 0xED && in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF)) n = 3;
    else if (b == 0xF0 && in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF)) n = 4;
    else if (b >= 0xF1 && b <= 0xF3 && in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF)) n = 4;
    else if (b == 0xF4 && in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF)) n = 4;
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path book = velmora::fuzz::scratch() / "cells.xlsx";
  const auto cells = cellsOf(data, size);
  try {
    velmora::xlsx::SheetWriter sheet(book);
    sheet.addSheet("Sheet1");
    for (std::size_t i = 0; i < cells.size(); ++i) {
      sheet.writeText(static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(i % 3 + 1), cells[i]);
    }
    sheet.save();
  } catch (const velmora::Error&) {
    std::abort();  // a workbook of plain cells in a folder of ours always saves
  }
  const auto rows = velmora::xlsx::WorkbookReader(book).readRows("Sheet1");
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::string_view got = i < rows.size() ? rows[i].text(static_cast<std::uint32_t>(i % 3 + 1)) : "";
    if (got != shown(cells[i])) std::abort();
  }
  return 0;
}
