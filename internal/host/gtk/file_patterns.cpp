/*
 * Turns the wildcard lists of dialog filters into GTK globs and finds the extension a save dialog
 * gives a bare name. Both needs start from splitPatterns: each of its entries can go through
 * toGtkGlob, while withDefaultExtension relies on defaultExtension, which reads just the first
 * entry of the first filter. Letters are mapped in ASCII only, so the UTF-8 bytes of other scripts
 * pass through unchanged.
 */
#include "host/gtk/file_patterns.h"

namespace velmora::host::gtk {

using platform::FileFilter;
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Narrows the view without copying, so the result is valid only as long as the caller's text; a
// text of blanks alone ends up empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Plain ranges rather than isalpha: the answer does not depend on the locale, and the bytes of a
// multi-byte character are never letters.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::vector<std::string> splitPatterns(std::string_view pattern) {
  std::vector<std::string> out;
  while (true) {
    const size_t semicolon = pattern.find(';');
    // With no semicolon left, substr takes the whole rest, so the last entry is kept before the
    // loop ends.
    const std::string_view one = trim(pattern.substr(0, semicolon));
    if (!one.empty()) out.emplace_back(one);
    if (semicolon == std::string_view::npos) break;
    pattern.remove_prefix(semicolon + 1);
  }
  return out;
}

std::string toGtkGlob(std::string_view pattern) {
  if (pattern == "*.*") return "*";
  std::string out;
  // A letter grows to four characters, "x" to "[xX]", which is the largest growth there is.
  out.reserve(pattern.size() * 4);
  for (char c : pattern) {
    if (isAsciiLetter(c)) {
      out += '[';
      out += lower(c);
      out += upper(c);
      out += ']';
    } else if (c == '[' || c == ']') {
      // Brackets are literal in the system's form; GTK would read them as a class.
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::string defaultExtension(const std::vector<FileFilter>& filters) {
  if (filters.empty()) return {};
  const auto patterns = splitPatterns(filters.front().pattern);
  if (patterns.empty()) return {};
  std::string_view first = patterns.front();
  if (first.starts_with('*')) first.remove_prefix(1);
  // Only a plain ".ext" is something a name can be given; wildcards and separators are not.
  if (first.size() < 2 || first.front() != '.') return {};
  // "*.x?s" gets this far as ".x?s" and is refused; "*.tar.gz" passes as ".tar.gz".
  if (first.find_first_of("*?[]/\\") != std::string_view::npos) return {};
  return std::string(first);
}

std::string withDefaultExtension(const std::string& path, const std::vector<FileFilter>& filters) {
  const std::string extension = defaultExtension(filters);
  if (extension.empty()) return path;
  const size_t slash = path.find_last_of('/');
  // Looking only behind the last slash keeps the dot of a folder such as "v1.2" from counting as
  // an extension.
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty()) return path;
  // A dot after the first character starts an extension; ".profile" alone is a name.
  const size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos && dot > 0) return path;
  return path + extension;
}

}  // namespace velmora::host::gtk
