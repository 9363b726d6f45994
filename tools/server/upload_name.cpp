/*
 * Reduces an uploaded file's name to a single path component. The part after the last separator is
 * split into code points, control characters are dropped, the ends trimmed and an overlong name
 * shortened, in that order. The pieces stay views into the caller's text until they are joined at
 * the end.
 */
#include "upload_name.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::server {
namespace {

constexpr std::size_t kMaxCodePoints = 120;

// Splits valid UTF-8 into code points (each as its bytes); nothing for invalid text.
bool splitCodePoints(std::string_view text, std::vector<std::string_view>& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so "é" (C3 A9) takes 2 bytes and
    // decodes to 0xE9. Zero marks a byte that cannot start a character.
    std::size_t size = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    if (size == 0 || i + size > text.size()) return false;
    std::uint32_t cp = size == 1 ? lead : size == 2 ? (lead & 0x1f) : size == 3 ? (lead & 0x0f) : (lead & 0x07);
    for (std::size_t k = 1; k < size; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3f);
    }
    // Overlong forms, surrogates and code points past the end of Unicode are not text.
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // For example, C0 AF decodes to 0x2F, a "/" in two bytes, and is refused for being below 0x80.
    if (cp < kLeast[size] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return false;
    out.push_back(text.substr(i, size));
    i += size;
  }
  return true;
}

bool isControl(std::string_view cp) {
  if (cp.size() == 1) return static_cast<unsigned char>(cp[0]) < 0x20 || cp[0] == 0x7f;
  // C1 controls (U+0080 to U+009F) are "\xC2\x80" to "\xC2\x9F".
  return cp.size() == 2 && static_cast<unsigned char>(cp[0]) == 0xc2 && static_cast<unsigned char>(cp[1]) < 0xa0;
}

}  // namespace

std::string safeUploadName(std::string_view name) {
  const auto cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name = name.substr(cut + 1);
  std::vector<std::string_view> points;
  if (!splitCodePoints(name, points)) return "";
  std::vector<std::string_view> kept;
  for (auto cp : points) {
    if (!isControl(cp)) kept.push_back(cp);
  }
  // Trimming follows the control filter, so a dot that stood behind a control character is found
  // too.
  auto edge = [](std::string_view cp) { return cp == " " || cp == "."; };
  while (!kept.empty() && edge(kept.front())) kept.erase(kept.begin());
  while (!kept.empty() && edge(kept.back())) kept.pop_back();
  if (kept.size() > kMaxCodePoints) {
    // Keep the extension (up to 16 code points after the last dot) and cut the stem.
    std::size_t dot = kept.size();
    for (std::size_t i = kept.size(); i-- > 0;) {
      if (kept[i] == ".") {
        dot = i;
        break;
      }
    }
    // Counts the dot as well: 130 code points ending in ".jpeg" have dot 125 and extension 5, so
    // the first 115 are kept plus those 5.
    const std::size_t extension = kept.size() - dot;
    std::vector<std::string_view> shortened;
    if (dot < kept.size() && extension <= 16) {
      shortened.assign(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kMaxCodePoints - extension));
      shortened.insert(shortened.end(), kept.begin() + static_cast<std::ptrdiff_t>(dot), kept.end());
    } else {
      shortened.assign(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kMaxCodePoints));
    }
    // The cut may leave a space or dot last, so the result can be shorter than the limit.
    kept = std::move(shortened);
    while (!kept.empty() && edge(kept.back())) kept.pop_back();
  }
  std::string out;
  for (auto cp : kept) out.append(cp);
  return out;
}

}  // namespace velmora::server
