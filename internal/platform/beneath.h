#pragma once
// Files beneath a directory, reached one element at a time from an open handle of that directory
// and never through a symbolic link. A check of a path and a later open by name can see two
// different files when someone swaps a link in between; opening what the walk itself reached
// leaves no such gap, for reads, writes and removals alike.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"

namespace velmora::platform {

// The elements of a relative path split at "/" and "\", "." and empty ones skipped (none for the
// empty path); false for an absolute path, a drive ("C:…"), any ".." element or a NUL.
bool relativeElements(std::string_view relative, std::vector<std::string>& out);

// relative is split at "/" and "\"; empty and "." elements are skipped. Refused with EINVAL: an
// absolute path, a drive ("C:…"), any ".." element, a NUL, and the empty path. The root itself is
// opened as named (it may be a link to wherever the data lives); below it, a symbolic link on the
// way or at the end fails with ELOOP (or ENOTDIR), a missing element with ENOENT.
// Answers an invalid Fd with errno set, so each caller chooses its own message.
file_ops::Fd openBeneath(const std::filesystem::path& root, std::string_view relative, int flags, mode_t mode = 0);

// As openBeneath, creating the missing directories on the way (rwxr-xr-x less the umask); the
// final element is opened with flags (O_CREAT creates a file, and no link there is followed;
// with O_DIRECTORY the final directory is created too).
file_ops::Fd openBeneathCreating(const std::filesystem::path& root, std::string_view relative, int flags,
                                 mode_t mode = 0);

// Removes the file that relative names beneath root (the name itself: a link there is removed,
// never followed); never a directory. 0, or -1 with errno.
int removeBeneath(const std::filesystem::path& root, std::string_view relative);

// Where an open file is now, for a program that can only be given a name (the file manager).
// Empty when the system cannot say.
std::filesystem::path pathOfOpenFile(int fd);

}  // namespace velmora::platform
