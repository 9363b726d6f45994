/*
 * Turns the program's arguments into a CommandLine, or throws an Error that joins the fault to the
 * usage line. One pass looks for a help request, a second collects the options, and the required
 * directory is checked last. The directory is taken as text; the file system is not touched.
 */
#include "command_line.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace velmora::browser_host {
namespace {

constexpr const char* kUsage = "用法: velmora-browser-host --data-dir DIR [--port N]";

constexpr const char* kHelp =
    "用法: velmora-browser-host --data-dir DIR [--port N]\n"
    "在 127.0.0.1 上提供墨衡簿的前端页面和全部操作，供开发和端到端测试使用。\n"
    "\n"
    "  --data-dir DIR  数据目录，须已存在且可写；数据库 velmora.db 和附件都放在这里。\n"
    "                  同一数据目录同时只能由一个程序（桌面程序或浏览器宿主）使用。\n"
    "  --port N        监听的端口（0 到 65535）；省略或为 0 时任选一个空闲端口。\n"
    "  --help, -h      显示本说明并退出。\n"
    "\n"
    "就绪后在标准输出打印一行 \"READY http://127.0.0.1:端口/ 令牌\"；每个 /bridge/ 和 /test/ 请求\n"
    "都须在 X-Bridge-Token 头中带上这个令牌。收到 SIGTERM 或 SIGINT 后关闭数据库并以状态 0 退出；\n"
    "启动失败时在标准错误输出打印一行原因并以状态 1 退出。\n";

Error usageError(const std::string& fault) { return Error(fault + "; " + kUsage); }

int parsePort(std::string_view text) {
  int port = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // "80x" stops before its end, "99999999999" overflows int, and "70000" parses but is out of
  // range; all are refused.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    throw usageError("端口应为 0 到 65535 之间的整数: " + std::string(text));
  }
  return port;
}

}  // namespace

const char* usageText() { return kHelp; }

CommandLine parseCommandLine(int argc, const char* const* argv) {
  // Help wins wherever it stands, even beside faulty arguments: "--port abc --help" reports no
  // error.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return CommandLine{.dataDir = {}, .port = 0, .help = true};
  }
  // Optionals tell an absent option from a given one, so "--port 0 --port 0" is still a repeat.
  std::optional<std::string> dataDir;
  std::optional<int> port;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view name = arg;
    std::optional<std::string_view> value;
    // Splits at the first "=" only: "--data-dir=a=b" yields "a=b". "--port=" yields an empty
    // value, which is refused instead of taking the next argument.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (name != "--data-dir" && name != "--port") throw usageError("未知的参数: " + std::string(arg));
    if (!value) {
      if (i + 1 >= argc) throw usageError("参数 " + std::string(name) + " 缺少取值");
      // Takes the next argument whatever it looks like, and steps past it.
      value = argv[++i];
    }
    if (name == "--data-dir") {
      if (dataDir) throw usageError("参数 --data-dir 重复");
      if (value->empty()) throw usageError("数据目录不能为空");
      dataDir = std::string(*value);
    } else {
      if (port) throw usageError("参数 --port 重复");
      port = parsePort(*value);
    }
  }
  if (!dataDir) throw usageError("缺少参数 --data-dir");
  return CommandLine{*dataDir, port.value_or(0)};
}

}  // namespace velmora::browser_host
