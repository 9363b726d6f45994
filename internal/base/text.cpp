/*
 * Trims, counts and compares UTF-8 text without using the locale. trimWhiteSpace works inwards
 * from both ends, decoding one code point at a time, and stops at a broken sequence instead of
 * removing it. Its result is a view into the caller's text, which must outlive it.
 */
#include "base/text.h"

#include <cstdint>

namespace velmora {
namespace {

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point starting at text[pos]; answers its length, 0 for a broken sequence.
size_t decodeAt(std::string_view text, size_t pos, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  size_t len;
  char32_t cp;
  if (b0 < 0x80) {
    out = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as broken, which also keeps the loop in
  // bounds.
  if (pos + len > text.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: E3 80 80 goes from 0x3 to 0xC0 to 0x3000.
    cp = (cp << 6) | (b & 0x3F);
  }
  out = cp;
  return len;
}

// Start of the code point that ends just before `end`.
size_t previousStart(std::string_view text, size_t end) {
  // Needs end above 0. The walk back covers at most four bytes, the longest sequence.
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

}  // namespace

std::string_view trimWhiteSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    size_t len = decodeAt(text, begin, cp);
    if (len == 0 || !isWhiteSpace(cp)) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = previousStart(text, end);
    char32_t cp;
    size_t len = decodeAt(text, start, cp);
    // The decoded length must reach end exactly: for a space followed by a stray 0x80 it is 1
    // against 2, so trimming stops.
    if (len != end - start || !isWhiteSpace(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t codePointCount(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    // Counts the bytes that are not continuations, without checking that sequences are complete.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Folds ASCII letters alone; other bytes must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace velmora
