#include "service/attachment_path.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "platform/fs.h"
#include "platform/inside_root.h"
#include "service/attachment.h"

namespace velmora::service {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNameCharacters = 120;
// Linux keeps at most 255 bytes per name; the stamp, "_" and a counter need the rest.
constexpr std::size_t kNameBytes = 200;

bool isForbidden(char c) {
  switch (c) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

bool hasDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The first characters of valid UTF-8 text that fit both limits, never splitting a character.
std::string cut(std::string_view text, std::size_t maxCharacters, std::size_t maxBytes) {
  std::size_t characters = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t next = end + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    if (characters == maxCharacters || next > maxBytes) break;
    ++characters;
    end = next;
  }
  return std::string(text.substr(0, end));
}

std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\') {
      parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(std::move(part));
  return parts;
}

std::string join(const std::vector<std::string>& parts, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += '\\';
    out += parts[i];
  }
  return out;
}

fs::path rootPath() {
  fs::path root = platform::pathFromUtf8(attachmentRoot()).lexically_normal();
  if (root.filename().empty() && root.has_parent_path()) root = root.parent_path();  // "…/attachment/"
  return root;
}

}  // namespace

std::string sanitizeFileName(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  std::string_view last(path);
  if (const auto slash = last.rfind('\\'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
  if (hasDrive(last)) last.remove_prefix(2);  // "C:a.txt" names a.txt on drive C

  std::string safe;
  for (std::size_t i = 0; i < last.size(); ++i) {
    if (last[i] == '.' && i + 1 < last.size() && last[i + 1] == '.') {
      safe += '_';
      ++i;
    } else {
      safe += isForbidden(last[i]) ? '_' : last[i];
    }
  }
  std::string trimmed(trimWhiteSpace(safe));
  if (trimmed.empty()) return "file";
  // Broken UTF-8 can make its first "character" (a lead byte and the continuation bytes after it)
  // longer than the byte limit, and the cut then keeps nothing.
  std::string kept = cut(trimmed, kNameCharacters, kNameBytes);
  return kept.empty() ? "file" : kept;
}

std::string cleanStoredPath(std::string_view storedPath) {
  if (storedPath.empty()) return "";
  std::string path(storedPath);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  const bool rooted = path.front() == '\\';
  std::string drive;
  std::string_view rest(path);
  if (hasDrive(rest)) {
    drive = std::string(rest.substr(0, 2));
    rest.remove_prefix(2);
  }
  std::vector<std::string> kept;
  for (auto& part : split(rest)) {
    if (part.empty() || part == ".") continue;
    if (part == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (part == ".." && (rooted || (!drive.empty() && !rest.empty() && rest.front() == '\\'))) {
      continue;  // nothing lies above the top
    } else {
      kept.push_back(std::move(part));
    }
  }
  std::string out = drive;
  if (rooted || (!drive.empty() && !rest.empty() && rest.front() == '\\')) out += '\\';
  out += join(kept);
  return out.empty() ? "." : out;
}

namespace {

// The stored path cleaned, or the refusal of a path that can never lie inside the root.
std::string checkedStoredPath(std::string_view storedPath) {
  const std::string_view trimmed = trimWhiteSpace(storedPath);
  if (trimmed.empty()) throw Error("附件路径为空");
  const std::string cleaned = cleanStoredPath(trimmed);
  // A drive, even without a backslash after it, names a place the root knows nothing of.
  if (cleaned.front() == '\\' || hasDrive(cleaned) || cleaned.find("..") != std::string::npos ||
      cleaned.find('\0') != std::string::npos) {
    throw Error("附件路径非法");
  }
  return cleaned;
}

// An id as the store writes a folder name: decimal digits without a sign or leading zeros, so that
// one owner has one folder name ("0012" is nobody's folder).
bool ownerIdOf(const std::string& text, std::int64_t& id) {
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text.front() == '0')) return false;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    if (value > (INT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  id = value;
  return true;
}

}  // namespace

AttachmentLocation locateAttachment(std::string_view storedPath) {
  const std::string cleaned = checkedStoredPath(storedPath);
  std::vector<std::string> parts = split(cleaned);
  // Written relative to the application directory, the path begins with the root's own name.
  if (!applicationDirectory().empty() && parts.size() > 1 && parts.front() == platform::pathToUtf8(rootPath().filename())) {
    parts.erase(parts.begin());
  }
  AttachmentLocation location;
  if (parts.size() < 3 || (parts[0] != "project" && parts[0] != "customer") || !ownerIdOf(parts[1], location.ownerId)) {
    throw Error("附件路径非法");
  }
  location.kind = parts[0];
  location.relative = join(parts);
  return location;
}

std::string resolveAttachmentPath(std::string_view storedPath) {
  const std::string cleaned = checkedStoredPath(storedPath);

  const fs::path root = rootPath();
  const std::vector<std::string> parts = split(cleaned);
  // First as written, relative to the application directory: then it starts with the root's own
  // name, and only what follows is looked for inside the root.
  if (!applicationDirectory().empty() && parts.front() == platform::pathToUtf8(root.filename())) {
    const auto found = platform::resolveInside(root, join(parts, 1));
    if (found.resolution == platform::Resolution::found) return platform::pathToUtf8(found.path);
  }
  const auto found = platform::resolveInside(root, cleaned == "." ? std::string() : cleaned);
  if (found.resolution == platform::Resolution::found) return platform::pathToUtf8(found.path);
  throw Error("附件文件不存在或已被移动");
}

std::string storedPathOf(std::string_view kind, std::int64_t ownerId, std::string_view storedName) {
  std::string out = platform::pathToUtf8(rootPath().filename());
  out += '\\';
  out += kind;
  out += '\\';
  out += std::to_string(ownerId);
  out += '\\';
  out += storedName;
  return out;
}

}  // namespace velmora::service
