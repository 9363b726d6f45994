#include "bridge/json_writer.h"

namespace velmora::bridge {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// How a UTF-8 sequence starting at text[i] reads: `length` bytes of a whole character, or, when
// broken, `length` 0 and `prefix` the bytes that began it validly (at least 1). The broken part is
// replaced by one U+FFFD and reading goes on at the byte that broke it, as the JSON library does.
struct Sequence {
  size_t length;
  size_t prefix;
};

Sequence readSequence(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead < 0x80) return {1, 0};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return {0, 1};
  }
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) return {0, k};
    const unsigned char b = byte(i + k);
    const bool fits = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    if (!fits) return {0, k};
  }
  return {length, 0};
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  size_t run = 0;  // start of the bytes that go out as they are, appended in one piece
  size_t i = 0;
  auto flush = [&] { out.append(text.data() + run, i - run); };
  while (i < text.size()) {
    const auto ch = static_cast<unsigned char>(text[i]);
    if (ch >= 0x80) {
      const Sequence sequence = readSequence(text, i);
      if (sequence.length != 0) {
        i += sequence.length;
        continue;
      }
      flush();
      out += kReplacement;
      i += sequence.prefix;
      run = i;
      continue;
    }
    if (ch >= 0x20 && ch != '"' && ch != '\\') {
      ++i;
      continue;
    }
    flush();
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[ch >> 4];
        out += kHex[ch & 0xF];
    }
    ++i;
    run = i;
  }
  flush();
  out += '"';
}

void appendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The library's own number writer, so amounts read exactly as they always have.
  out += Json(value).dump();
}

}  // namespace velmora::bridge
