#include "xlsx/cell_text.h"

namespace velmora::xlsx {
namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An underscore, x and four hex digits: with an underscore after them a spreadsheet reads an
// escape. The closing underscore is not asked for, because the character after the digits may be
// one this writer escapes itself ("_x0041" and a NUL would be written "_x0041_x0000_").
bool startsEscape(std::string_view text, std::size_t i) {
  return i + 5 < text.size() && text[i + 1] == 'x' && isHex(text[i + 2]) && isHex(text[i + 3]) &&
         isHex(text[i + 4]) && isHex(text[i + 5]);
}

void appendEscape(std::string& out, unsigned code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char piece[] = {'_', 'x', kHex[(code >> 12) & 15], kHex[(code >> 8) & 15], kHex[(code >> 4) & 15],
                        kHex[code & 15], '_'};
  out.append(piece, sizeof piece);
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at text[i] (a lead byte of 0x80 or more), 0 when
// it is not one; code gets its code point.
std::size_t sequenceAt(std::string_view text, std::size_t i, unsigned& code) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = at(0);
  const std::size_t left = text.size() - i;
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (left < 2 || !isContinuation(at(1))) return 0;
    code = ((lead & 0x1Fu) << 6) | (at(1) & 0x3Fu);
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || !isContinuation(at(1)) || !isContinuation(at(2))) return 0;
    if (lead == 0xE0 && at(1) < 0xA0) return 0;  // overlong
    if (lead == 0xED && at(1) > 0x9F) return 0;  // a surrogate
    code = ((lead & 0x0Fu) << 12) | ((at(1) & 0x3Fu) << 6) | (at(2) & 0x3Fu);
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || !isContinuation(at(1)) || !isContinuation(at(2)) || !isContinuation(at(3))) return 0;
    if (lead == 0xF0 && at(1) < 0x90) return 0;  // overlong
    if (lead == 0xF4 && at(1) > 0x8F) return 0;  // past U+10FFFF
    code = ((lead & 0x07u) << 18) | ((at(1) & 0x3Fu) << 12) | ((at(2) & 0x3Fu) << 6) | (at(3) & 0x3Fu);
    return 4;
  }
  return 0;
}

bool isPlain(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"' && c != '_';
}

}  // namespace

void appendCellText(std::string& out, std::string_view text, std::size_t maxCodePoints) {
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < text.size() && kept < maxCodePoints) {
    // A run that goes over as it is (plain ASCII and well-formed characters a spreadsheet keeps)
    // is appended in one piece: most cells are one such run.
    std::size_t run = i;
    while (run < text.size() && kept < maxCodePoints) {
      const auto c = static_cast<unsigned char>(text[run]);
      if (c < 0x80) {
        if (!isPlain(c)) break;
        ++run;
      } else {
        unsigned code = 0;
        const std::size_t length = sequenceAt(text, run, code);
        if (length == 0 || code == 0xFFFE || code == 0xFFFF) break;
        run += length;
      }
      ++kept;
    }
    if (run > i) {
      out.append(text.data() + i, run - i);
      i = run;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    ++kept;
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t':
        case '\n': out += static_cast<char>(c); break;
        case '_':
          if (startsEscape(text, i - 1)) {
            out += "_x005F_";
          } else {
            out += '_';
          }
          break;
        default: appendEscape(out, c); break;  // the other controls
      }
      continue;
    }
    unsigned code = 0;
    const std::size_t length = sequenceAt(text, i, code);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    appendEscape(out, code);  // U+FFFE or U+FFFF, which a run stops at
    i += length;
  }
}

bool needsPreservedSpace(std::string_view text) {
  if (text.empty()) return false;
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return space(text.front()) || space(text.back());
}

}  // namespace velmora::xlsx
