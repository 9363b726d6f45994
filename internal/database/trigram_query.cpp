/*
 * Turns a keyword into the text used to search a trigram index, or nullopt when its length or
 * bytes do not fit. Both keyword functions walk it with characterLength, which checks and measures
 * one character at a time, so limits count characters, not bytes: 华东 is six bytes but two
 * characters.
 */
#include "database/trigram_query.h"


namespace velmora::database {
namespace {

// The length of the well-formed UTF-8 character at the start of `text`, 0 for none: no NUL, no
// overlong form, no surrogate, nothing above U+10FFFF.
std::size_t characterLength(std::string_view text) {
  // The text must not be empty, as byte 0 is read unchecked; the callers' loops stop before the
  // end.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead == 0) return 0;
  if (lead < 0x80) return 1;
  std::size_t length;
  char32_t code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: C3 A9 gives 3, then 0xC0 | 0x29 = 0xE9.
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Indexed by length, the least code that needs so many bytes: E0 80 AF decodes to 0x2F, below
  // 0x800, and is refused.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string quotedForQuery(std::string_view text) {
  std::string quoted = "\"";
  for (const char ch : text) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  quoted += '"';
  return quoted;
}

std::optional<std::string> trigramPhrase(std::string_view keyword) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < keyword.size(); ++characters) {
    const std::size_t length = characterLength(keyword.substr(at));
    if (length == 0) return std::nullopt;
    at += length;
  }
  if (characters < 3) return std::nullopt;
  return quotedForQuery(keyword);
}

std::optional<std::string> twoCharacterPrefix(std::string_view keyword) {
  std::string prefix;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < keyword.size(); ++characters) {
    const std::size_t length = characterLength(keyword.substr(at));
    if (length == 0) return std::nullopt;
    const std::string_view character = keyword.substr(at, length);
    prefix += character == "\xEF\xBF\xBE" || character == "\xEF\xBF\xBF" ? std::string_view("\xEF\xBF\xBD") : character;
    at += length;
  }
  if (characters != 2) return std::nullopt;
  return prefix;
}

}  // namespace velmora::database
