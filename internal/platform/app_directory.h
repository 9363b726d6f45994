#pragma once
#include <string>

namespace velmora::platform {

// The directory of the running executable; when that cannot be found, the working directory;
// when even that cannot be read, the empty path (names then resolve against the current directory).
std::string applicationDirectory();

// Whether a file can be made in dir now. Permission bits do not tell (root writes anywhere, a
// read-only mount refuses everyone): a file created and removed again does.
bool canCreateFilesIn(const std::string& dir);

// Where the data lives when the executable's folder cannot hold it: $XDG_DATA_HOME/velmora, or
// HOME/.local/share/velmora when XDG_DATA_HOME is unset, empty or relative. Either argument may be
// null. Throws velmora::Error "无法确定用户数据目录: 没有设置 HOME" when neither gives a folder.
std::string userDataDirectory(const char* xdgDataHome, const char* home);

// The folder that holds the database, the attachments, the lock and installation.json: the
// executable's own folder when files can be made there (a portable copy keeps its data beside
// it), otherwise the user's data folder from the environment, created (mode 0700) when missing.
// Throws velmora::Error "创建数据目录失败 DIR: …" when it cannot be made.
std::string dataDirectory();

// The choice above for a given executable folder and environment.
std::string chooseDataDirectory(const std::string& executableDir, const char* xdgDataHome, const char* home);

}  // namespace velmora::platform
