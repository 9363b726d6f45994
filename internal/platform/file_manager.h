#pragma once
// Showing a stored file to the user in the desktop's own file manager.
#include <filesystem>

namespace velmora::platform {

// Opens a file manager window on the folder that holds path (absolute), with the file selected,
// and returns without waiting for the window. Nothing is run through a shell, so blanks, quotes
// and non-ASCII names need no care from the caller.
//
// Linux: asks the file manager on the session bus (org.freedesktop.FileManager1.ShowItems with the
// file's URI). Where none answers (no session bus, no such service, or it refuses), the folder
// that holds the file is opened with the desktop's default handler for folders instead.
// Windows: starts "explorer.exe /select,PATH".
// Throws velmora::Error "打开文件所在位置失败: cause" when neither way works.
void showInFileManager(const std::filesystem::path& path);

}  // namespace velmora::platform
