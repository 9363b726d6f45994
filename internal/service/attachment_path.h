#pragma once
// Names and paths of the attachment store. A stored path is relative to the application directory
// and written with backslashes on every system ("attachment\project\12\20250301083000_x.pdf"),
// so a database moved between systems keeps working; it is read with either separator.
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::service {

// The last element of a path (either separator; a drive prefix is dropped), with each ".." and
// each of / \ : * ? " < > | replaced by "_" (pairs of dots first, left to right), Unicode white
// space trimmed, "file" for nothing left, and cut to 120 characters and to 200 bytes (on a code
// point boundary) so that the stamp and a counter still fit the file system's 255-byte names.
std::string sanitizeFileName(std::string_view name);

// Backslashes for slashes; repeated separators folded, "." elements dropped, an element followed
// by ".." removed with it. Answers "" for an empty path.
std::string cleanStoredPath(std::string_view storedPath);

// The real location of a stored path, which is certain to lie inside the attachment root: tried as
// relative to the application directory, then to the root. Symbolic links are followed and a path
// whose real location leaves the root is never answered.
// Throws "附件路径为空", "附件路径非法" (absolute, or ".." anywhere after cleaning, also inside a
// name), "附件文件不存在或已被移动", or the root's own resolution error as reported.
std::string resolveAttachmentPath(std::string_view storedPath);

// Where a stored path points inside the attachment root, and whose folder holds it.
struct AttachmentLocation {
  std::string relative;  // inside the root, backslashes: "project\12\20250301083000_x.pdf"
  std::string kind;      // "project" or "customer"
  std::int64_t ownerId = 0;
};

// The location of a stored path, read as resolveAttachmentPath reads it (relative to the
// application directory, that is beginning with the root's own name, or else to the root), without
// consulting the disk. It must name a file inside an owner's folder: KIND\ID\NAME, KIND one of
// "project" and "customer", ID a decimal id as the store writes it.
// Throws "附件路径为空", "附件路径非法" (as resolveAttachmentPath, and for a path outside every
// owner's folder).
AttachmentLocation locateAttachment(std::string_view storedPath);

// The stored path of a file of an owner: "ROOTNAME\KIND\ID\NAME".
std::string storedPathOf(std::string_view kind, std::int64_t ownerId, std::string_view storedName);

}  // namespace velmora::service
