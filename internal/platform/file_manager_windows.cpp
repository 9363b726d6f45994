// The Windows form: Explorer opens the folder with the file selected. Built only on Windows.
#include <windows.h>

#include <string>

#include "base/error.h"
#include "platform/file_manager.h"

namespace velmora::platform {
namespace {

// One argument by the rules CommandLineToArgvW reads back: quotes around it, a quote inside
// escaped, backslashes doubled only where they stand before a quote.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

void showInFileManager(const std::filesystem::path& path) {
  // Explorer reads "/select," and the path as one argument it splits itself.
  std::wstring commandLine = L"explorer.exe /select," + quoted(path.wstring());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    throw Error::wrap("打开文件所在位置失败", "系统错误（" + std::to_string(GetLastError()) + "）");
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace velmora::platform
