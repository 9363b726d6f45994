// The workbook reader on a file from outside: any bytes either read as sheets and rows or are
// refused with a message; never a crash, a hang or unbounded memory (the reader's caps hold).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/error.h"
#include "fuzz_home.h"
#include "xlsx/workbook_reader.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path book = velmora::fuzz::scratch() / "input.xlsx";
  {
    std::ofstream out(book, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    velmora::xlsx::WorkbookReader reader(book);
    for (const auto& name : reader.sheetNames()) {
      for (const auto& row : reader.readRows(name)) {
        for (const auto& cell : row.cells()) {
          // Every cell is placed in a real column and its text lies inside the row's buffer.
          if (cell.column == 0) std::abort();
          (void)row.text(cell);
        }
      }
    }
  } catch (const velmora::Error& e) {
    if (e.text().empty()) std::abort();
  }
  return 0;
}
